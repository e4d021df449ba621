"""Python binding of the TAVLEN label printer library.

    import tavlen

    with tavlen.open("file") as p:
        p.text(40, 30, "Grüße", font=4)
        p.print()

tavlen.open() takes the port as a string: "file" (the capture file
PBuffi.txt in the current directory), "file:PATH" (the file at PATH),
"memory" (a printer whose `output` holds the bytes it received, for tests),
"lpt1" to "lpt3", "com1" to "com3" with an optional baud rate
("com1:19200"), "usb" (the first supported USB printer), "usb:N" (the USB
printer with port number N) or "tcp:HOST:PORT" (a host name or address;
brackets around an IPv6 address: "tcp:[::1]:9100").
A failing call raises TavlenError. tavlen.lib is the raw layer with every
export as the C header declares it. tavlen.batch() prints one label per row
of a data file or of a list of dicts after a JSON template (docs/batch.md);
Printer.preview() and tavlen.preview_stream() draw labels with the virtual
printer. `python -m tavlen` runs the tavlen tool's jobs.
"""

from ._loader import LibraryNotFoundError
from .batch import BatchError, BatchResult, BatchRowError, BatchTemplateError, batch
from .errors import TavlenError, error_text, last_error_detail
from .ports import parse_port
from .preview import PreviewError, preview_stream
from .printer import Printer, image_size, library_version, open, usb_printers

# The package's version, which is the library's (CMakeLists.txt).
__version__ = "1.0.0"

__all__ = ["BatchError", "BatchResult", "BatchRowError", "BatchTemplateError", "LibraryNotFoundError", "PreviewError",
           "Printer", "TavlenError", "batch", "error_text", "image_size", "last_error_detail", "library_version",
           "open", "parse_port", "preview_stream", "usb_printers"]
