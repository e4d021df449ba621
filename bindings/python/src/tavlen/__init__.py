"""Python binding of the TAVLEN label printer library.

    import tavlen

    with tavlen.open("file") as p:
        p.text(40, 30, "Grüße", font=4)
        p.print()

tavlen.open() takes the port as a string: "file" (the capture file
PBuffi.txt in the current directory), "lpt1" to "lpt3", "com1" to "com3"
with an optional baud rate ("com1:19200"), "usb" (the first supported USB
printer), "usb:N" (the USB printer with port number N) or
"tcp:HOST:PORT" (a host name or address; brackets around an IPv6 address:
"tcp:[::1]:9100").
A failing call raises TavlenError. tavlen.lib is the raw layer with every
export as the C header declares it. tavlen.batch() prints one label per row
of a data file or of a list of dicts after a JSON template (docs/batch.md).
"""

from ._loader import LibraryNotFoundError
from .batch import BatchError, BatchResult, BatchRowError, BatchTemplateError, batch
from .printer import (Printer, TavlenError, error_text, last_error_detail, library_version, open, parse_port,
                      usb_printers)

__all__ = ["BatchError", "BatchResult", "BatchRowError", "BatchTemplateError", "LibraryNotFoundError", "Printer",
           "TavlenError", "batch", "error_text", "last_error_detail", "library_version", "open", "parse_port",
           "usb_printers"]
