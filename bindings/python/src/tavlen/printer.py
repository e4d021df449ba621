"""The Pythonic layer: a connection as an object, failures as exceptions."""

from __future__ import annotations

import contextlib
import ctypes
import io
import os
import shutil
import tempfile
import threading
import warnings
from typing import IO, Any, Callable, Dict, Iterator, List, Optional, Tuple, Union

from . import lib as _lib
from .errors import TavlenError, check as _check, last_error_detail
from .ports import parse_port

PathLike = Union[str, "os.PathLike[str]"]
# A picture: a file's path, its bytes, a file object open for reading in
# binary, or a Pillow image.
Picture = Union[PathLike, bytes, bytearray, memoryview, IO[bytes], Any]

_EC_LEVELS = {"L": 0, "M": 1, "Q": 2, "H": 3}
_IMAGE_MODES = {"otsu": 0, "floyd-steinberg": -1, "atkinson": -2, "ordered": -3}


def _image_mode(mode: Union[int, str]) -> int:
    if isinstance(mode, str):
        if mode.lower() not in _IMAGE_MODES:
            raise ValueError("mode must be a threshold 1..255 or one of %s" % ", ".join(_IMAGE_MODES))
        return _IMAGE_MODES[mode.lower()]
    return mode


def _is_pillow_image(picture: Any) -> bool:
    # Pillow is not needed to use the package: an image is known by its
    # attributes, not by importing PIL.
    return all(hasattr(picture, a) for a in ("mode", "size", "tobytes", "convert"))


def _pixels(image: Any) -> Tuple[bytes, int, int, int]:
    """A Pillow image's pixels as the library takes them from memory:
    (bytes, width, height, bytes a pixel). Grey (L) and RGB(A) go as they
    are; 1-bit pictures as grey; pictures with transparency as RGBA (so
    transparent pixels are white); every other mode as RGB."""
    mode = image.mode
    if mode == "1":
        image = image.convert("L")
    elif mode in ("LA", "La", "PA", "RGBa") or (mode == "P" and "transparency" in image.info):
        image = image.convert("RGBA")
    elif mode not in ("L", "RGB", "RGBA"):
        image = image.convert("RGB")
    fmt = {"L": 1, "RGB": 3, "RGBA": 4}[image.mode]
    w, h = image.size
    return image.tobytes(), w, h, fmt


def _path_text(path: Any) -> str:
    """A path (str, bytes or os.PathLike) as the text the library takes."""
    return os.fsdecode(os.fspath(path))


def _picture_bytes(picture: Any) -> Optional[bytes]:
    """The bytes of a picture given as bytes or as a file object; None for a
    path."""
    if isinstance(picture, (bytes, bytearray, memoryview)):
        return bytes(picture)
    if hasattr(picture, "read") and not isinstance(picture, (str, os.PathLike)):
        data = picture.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("a picture's file object must be open in binary mode (it gave %s)" % type(data).__name__)
        return bytes(data)
    return None


@contextlib.contextmanager
def _as_file(data: bytes) -> Iterator[str]:
    """`data` in a file of its own in a private temporary directory, for the
    calls that read a picture from a file: the library decodes it as it
    decodes the same file from the caller's disk."""
    folder = tempfile.mkdtemp(prefix="tavlen-picture-")
    try:
        path = os.path.join(folder, "picture")
        with io.open(path, "wb") as f:
            f.write(data)
        yield path
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _font(font: Union[int, str]) -> Union[int, str]:
    # Fonts 1 to 5 are numbers, the others letters.
    if isinstance(font, str) and font in ("1", "2", "3", "4", "5"):
        return int(font)
    return font


# The calls a preview replays of a printer that keeps no copy of its bytes:
# those that draw on the label are kept from the last clear() on; those
# that set the label up are kept too, the last of each (a clear() does not
# undo them).
_SET_UP_CALLS = frozenset(("LBL_SetLabelWidth", "LBL_SetLabelHeight", "LBL_SetCoordinateOrigin", "LBL_SetDirection"))
# Calls that open, close or ask, and never go into a replay.
_NOT_REPLAYED = frozenset((
    "OpenPort", "ClosePort", "LBL_Connect", "LBL_ConnectEx", "LBL_CloseConnect", "LBL_OpenFile", "SetPCComPort",
    "LBL_GetErrState", "LBL_GetLastErrorDetail", "LBL_GetErrorText", "LBL_ErrorReport", "LBL_ErrorReportUSB",
    "LBL_ReadRFTagData", "LBL_ReadRFTagDataUSB", "LBL_ReadRFTagDataNet", "LBL_ListUsbPrinters", "LBL_GetUSBID",
    "LBL_SetTimeouts", "LBL_SetPortWriteTimeout", "LBL_AddUsbPrinterId", "LBL_CreateContext", "LBL_UseContext",
    "LBL_FreeContext", "LBL_GetImageSize", "LBL_GetVersion"))
# A replay record longer than this (calls since the last clear()) is given
# up: such a printer is previewed as nothing until its next clear().
_MAX_REPLAY_CALLS = 100000


class _PictureData:
    """The bytes of a picture drawn from memory, kept for a preview's replay
    (which writes them to a file again for the call)."""

    def __init__(self, data: bytes) -> None:
        self.data = data


class _Context:
    """A connection context of the library's, made the calling thread's
    current one while a block runs (LBL_UseContext), then given back."""

    def __init__(self) -> None:
        self.handle = _lib.LBL_CreateContext()
        if not self.handle:
            raise MemoryError("no memory for a connection context")

    @contextlib.contextmanager
    def current(self) -> Iterator[None]:
        _lib.LBL_UseContext(self.handle)
        try:
            yield
        finally:
            _lib.LBL_UseContext(None)

    def free(self) -> None:
        handle, self.handle = self.handle, None
        if handle:
            _lib.LBL_FreeContext(handle)


class Printer:
    """One open connection. Use it as a context manager; the connection is
    closed when the block ends, also when it ends with an exception.

    Each Printer has a connection context of its own: several may be open at
    once, and each may be used from any thread (the library serializes the
    calls on one Printer). Raw calls through tavlen.lib work on the thread's
    current context, the process's default one unless lib.LBL_UseContext
    chose another.

    A Printer opened on "memory" writes to a file of its own in a private
    temporary directory; `output` gives its bytes, also after close().
    """

    def __init__(self, port: Union[str, int], handshake: int = 0) -> None:
        kind, target, extra = parse_port(port)
        self.port = port
        self._kind, self._handshake = kind, handshake
        # OpenPort's number; the file of "file:PATH" and "memory"; the
        # network printer's host and port; a serial port's rate.
        self._number = target if isinstance(target, int) else -1
        self._path = target if kind == "LBL_OpenFile" and isinstance(target, str) else ""
        self._host = target if kind == "LBL_ConnectEx" and isinstance(target, str) else ""
        self._extra = extra
        self._open = False
        self._lock = threading.RLock()
        self._memory_dir: Optional[str] = None
        self._output: Optional[bytes] = None
        self._replay: List[Tuple[str, tuple]] = []
        self._set_up: Dict[str, tuple] = {}
        self._replay_given_up = False
        self._truetype_names = 0
        if kind == "memory":
            self._memory_dir = tempfile.mkdtemp(prefix="tavlen-memory-")
            self._path = os.path.join(self._memory_dir, "output.prn")
        self._context = _Context()
        try:
            self._connect()
        except BaseException:
            self._free()
            raise

    # ---- the connection
    def _connect(self) -> None:
        """Opens the connection on this Printer's context, as its port says."""
        kind, extra = self._kind, self._extra
        if kind == "LBL_ConnectEx":
            # A host name, an IPv4 or an IPv6 address, within the library's
            # connect limit (LBL_SetTimeouts).
            self._run("LBL_ConnectEx", self._host, extra, 0)
        elif kind in ("LBL_OpenFile", "memory"):
            self._run("LBL_OpenFile", self._path)
        else:
            self._run("OpenPort", self._number)
        self._open = True
        if extra is not None and kind == "OpenPort":
            try:
                self._run("SetPCComPort", extra, self._handshake)
            except BaseException:
                self.close()
                raise

    def _disconnect(self) -> None:
        self._open = False
        self._run("LBL_CloseConnect" if self._kind == "LBL_ConnectEx" else "ClosePort")

    def _run(self, name: str, *args: Any) -> Any:
        """Calls the export on this Printer's context from the calling
        thread, which then goes back to the default context."""
        function = getattr(_lib, name)
        with self._context.current():
            # An argument the C types cannot carry (an int out of its range:
            # OverflowError; a text with a NUL, a character outside 16 bits:
            # ValueError) raises before anything is called.
            result = function(*args)
            # The stored code and its detail are this context's.
            return _check(name, result)

    def _free(self) -> None:
        self._context.free()
        if self._memory_dir is not None:
            try:
                with io.open(self._path, "rb") as f:
                    self._output = f.read()
            except OSError:
                self._output = self._output or b""
            shutil.rmtree(self._memory_dir, ignore_errors=True)
            self._memory_dir = None

    # ---- life time
    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, kind: Any, value: Any, traceback: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    @property
    def closed(self) -> bool:
        """True once the connection is closed."""
        return not self._open

    def close(self) -> None:
        """Closes the connection; does nothing when it is closed already."""
        with self._lock:
            if self._open:
                self._disconnect()
            self._free()

    @property
    def output(self) -> bytes:
        """What a printer opened on "memory" received so far, byte for byte
        (after close(): all of it). Other printers keep no copy: ValueError."""
        if self._kind != "memory":
            raise ValueError("only a printer opened on \"memory\" keeps its output (this one is %r)" % (self.port,))
        with self._lock:
            if self._memory_dir is None:
                return self._output or b""
            with io.open(self._path, "rb") as f:
                return f.read()

    def call(self, name: str, *args: Any) -> Any:
        """Calls any export by name on this connection; raises TavlenError on
        a negative result, else returns the result."""
        with self._lock:
            if not self._open:
                raise ValueError("the connection to %r is closed" % (self.port,))
            result = self._run(name, *args)
            self._remember(name, args)
            return result

    def _remember(self, name: str, args: tuple) -> None:
        """Keeps a call that went out for the preview of a printer whose
        bytes are not at hand."""
        if name in _NOT_REPLAYED:
            return
        if name == "LBL_SendFileProgress":
            name, args = "LBL_SendFile", args[:1]
        if name in _SET_UP_CALLS:
            self._set_up[name] = args
            return
        if name == "LBL_ClearBuffer":
            self._replay = []
            self._replay_given_up = False
        if self._replay_given_up:
            return
        self._replay.append((name, args))
        if len(self._replay) > _MAX_REPLAY_CALLS:
            self._replay = []
            self._replay_given_up = True

    # ---- label setup and printing
    def clear(self) -> None:
        """Clears the printer's image buffer: a new label begins."""
        self.call("LBL_ClearBuffer")
        self._truetype_names = 0

    def darkness(self, level: int) -> None:
        """Sets the print darkness."""
        self.call("LBL_SetDarkness", level)

    def speed(self, speed: int) -> None:
        """Sets the print speed."""
        self.call("LBL_SetPrintSpeed", speed)

    def label(self, *, width: Optional[int] = None, height: Optional[int] = None, gap: int = 0, offset: int = 0,
              mark: bool = False) -> None:
        """Label size in dots: width, and height with the gap (or, with mark,
        the black mark's length and offset)."""
        if height is not None:
            self.call("LBL_SetLabelHeight", height, gap, offset, 1 if mark else 0)
        if width is not None:
            self.call("LBL_SetLabelWidth", width)

    def direction(self, direction: str) -> None:
        """Sets the print direction ("T" or "B")."""
        self.call("LBL_SetDirection", direction)

    def origin(self, x: int, y: int) -> None:
        """Moves the label's origin to x, y dots."""
        self.call("LBL_SetCoordinateOrigin", x, y)

    def info(self) -> None:
        """Puts the library's version text on the label."""
        self.call("LBL_GetInfo")

    def print(self, copies: int = 1, count: int = 1) -> None:
        """Prints `count` labels, each `copies` times."""
        self.call("LBL_PrintLabel", count, copies)

    # ---- content
    def text(self, x: int, y: int, text: str, *, font: Union[int, str] = 3, rotation: int = 0, x_scale: int = 1,
             y_scale: int = 1, reverse: bool = False, plain: bool = False) -> None:
        """Text in a printer font: 1 to 5, "A" to "Z" or "a"."""
        rev = "R" if reverse else "N"
        if plain:
            self.call("LBL_DrawTextEx", x, y, rotation, _font(font), x_scale, y_scale, rev, text, 1)
        else:
            self.call("LBL_DrawText", x, y, rotation, _font(font), x_scale, y_scale, rev, text)

    def truetype(self, x: int, y: int, text: str, *, font: str = "DejaVu Sans", height: int = 40, width: int = 0,
                 weight: int = 400, italic: bool = False, underline: bool = False, strikeout: bool = False,
                 orientation: int = 1, name: Optional[str] = None) -> None:
        """Text in an installed TrueType or OpenType font, drawn on the host
        in any script and sent as a graphic (LBL_DrawTextTrueTypeW).

        height in dots (negative: the character height, positive: the cell
        height), width 0 for the face's proportions, weight 100 to 900 (400
        normal, 700 bold), orientation 1 none, 2 a quarter turn clockwise, 3
        half a turn, 4 a quarter turn counter-clockwise (5 to 8 the same,
        placed by the text's centre). name is the graphic's name in the
        printer; by default "TT1", "TT2", ... counted from the last clear(),
        so each text of a label has its own.
        """
        if name is None:
            self._truetype_names += 1
            name = "TT%d" % self._truetype_names
        self.call("LBL_DrawTextTrueTypeW", x, y, height, width, font, orientation, weight, 1 if italic else 0,
                  1 if underline else 0, 1 if strikeout else 0, name, text)

    def barcode(self, x: int, y: int, data: str, *, type: str = "128", narrow: int = 2, wide: int = 4,
                height: int = 80, readable: bool = True, rotation: int = 0) -> None:
        """A linear barcode of the printer's `type` ("128", "39", "E30", ...)."""
        self.call("LBL_DrawBarcode", x, y, rotation, type, narrow, wide, height, "B" if readable else "N",
                  data)

    def qr(self, x: int, y: int, data: str, *, module: int = 4, ec_level: Union[str, int] = "M", version: int = 0,
           mask: int = 8, rotation: int = 0, name: str = "QR") -> None:
        """A QR symbol encoded here, sent as the binary graphic `name`: each
        module `module` dots square, ec_level "L", "M", "Q" or "H", version 0
        for the smallest that holds the data, mask 8 for the best one,
        rotation in quarter turns clockwise."""
        level = _EC_LEVELS.get(ec_level.upper()) if isinstance(ec_level, str) else ec_level
        if level is None:
            raise ValueError("ec_level must be L, M, Q or H, not %r" % (ec_level,))
        self.call("LBL_DrawBar2D_QREx", x, y, rotation, module, level, version, mask, name, data)

    def image(self, x: int, y: int, picture: Picture, *, width: int = 0, height: int = 0, rotation: int = 0,
              mode: Union[int, str] = "otsu") -> None:
        """A picture as a binary graphic at x, y.

        picture: a file (PNG, JPEG, GIF, TIFF, BMP) by its path, the bytes of
        such a file, a file object open for reading in binary (read from its
        position to its end), or a Pillow image (sent from memory). width and
        height in dots (0 keeps the proportions, both 0 the pixel size),
        rotation in quarter turns clockwise, mode a threshold 1 to 255 or
        "otsu", "floyd-steinberg", "atkinson", "ordered". The same picture
        gives the same dots whichever way it is given.
        """
        if _is_pillow_image(picture):
            pixels, w, h, fmt = _pixels(picture)
            self.call("LBL_DrawPixels", x, y, pixels, w, h, w * fmt, fmt, width, height, rotation, _image_mode(mode))
            return
        data = _picture_bytes(picture)
        if data is None:
            self.call("LBL_DrawImage", x, y, _path_text(picture), width, height, rotation, _image_mode(mode))
            return
        with self._lock:
            if not self._open:
                raise ValueError("the connection to %r is closed" % (self.port,))
            with _as_file(data) as path:
                self._run("LBL_DrawImage", x, y, path, width, height, rotation, _image_mode(mode))
            # A preview's replay writes the bytes to a file again.
            self._remember("LBL_DrawImage", (x, y, _PictureData(data), width, height, rotation, _image_mode(mode)))

    def box(self, x: int, y: int, x_end: int, y_end: int, thickness: int = 1) -> None:
        """A box from x, y to x_end, y_end, its lines `thickness` dots wide."""
        self.call("LBL_DrawRectangle", x, y, thickness, x_end, y_end)

    def line(self, x: int, y: int, width: int, height: int) -> None:
        """A black bar `width` x `height` dots."""
        self.call("LBL_DrawLineOr", x, y, width, height)

    def send_file(self, path: PathLike, progress: Optional[Callable[[int, int], Optional[bool]]] = None) -> None:
        """Sends the file's bytes to the printer unchanged.

        progress(sent, total), when given, is called before the first piece
        and after every piece that went out. Returning False stops the
        transfer before the next piece (TavlenError); an exception it raises
        stops it too and comes out of send_file. Pieces already sent stay sent.
        """
        path = _path_text(path)
        if progress is None:
            self.call("LBL_SendFile", path)
            return
        raised: List[BaseException] = []
        told = progress

        def report(sent: int, total: int, context: Any) -> int:
            try:
                return 1 if told(sent, total) is False else 0
            except BaseException as e:  # carried out of the C call, then raised again
                raised.append(e)
                return 1

        callback = _lib.SendProgress(report)
        try:
            with self._lock:
                if not self._open:
                    raise ValueError("the connection to %r is closed" % (self.port,))
                self._run("LBL_SendFileProgress", path, callback, None)
                self._remember("LBL_SendFileProgress", (path,))
        except TavlenError:
            if raised:
                raise raised[0] from None
            raise

    # ---- what the printer says
    @contextlib.contextmanager
    def _asking(self) -> Iterator[None]:
        """The read-back calls open the port themselves and close it again:
        this Printer's connection is closed for them, then opened again (a
        serial line at its rate, a network printer connected anew)."""
        if self._kind in ("memory", "LBL_OpenFile") or (self._kind == "OpenPort" and self._number == 0):
            raise ValueError("a file has no printer to answer (this printer is %r)" % (self.port,))
        with self._lock:
            if not self._open:
                raise ValueError("the connection to %r is closed" % (self.port,))
            self._disconnect()
            try:
                yield
            finally:
                self._connect()

    def _serial_line(self, answer_com: int) -> Tuple[int, int, int]:
        """(port, comPort, baudRate) of the serial read-back calls: a COM port
        answers on itself, the others on COM`answer_com`."""
        number = self._number
        if 4 <= number <= 6:
            return number, 0, self._extra or 9600
        return number, answer_com, self._extra or 9600

    def _usb_port(self) -> Optional[int]:
        """The USB port number of the USB read-back calls (255: the first
        printer), or None for a port that is no USB printer."""
        if self._kind != "OpenPort" or self._number < 7:
            return None
        return 255 if self._number == 255 else self._number - 6

    def status(self, *, wait: int = 30, answer_com: int = 1) -> int:
        """Asks the printer for its status and returns the number it answers.

        A serial port asks on its line (wait: 100 ms steps for the answer),
        a parallel port sends the request and reads the answer on COM
        `answer_com`, a USB printer answers its status byte (0 to 255).
        A network printer is asked for nothing but tags: ValueError, as for
        files. The connection is closed for the question and opened again.
        """
        if self._kind == "LBL_ConnectEx":
            raise ValueError("the library asks for the status on serial lines and USB only; ask a network printer "
                             "for a tag with read_tag()")
        with self._asking():
            usb = self._usb_port()
            if usb is not None:
                with self._context.current():
                    r = _lib.LBL_ErrorReportUSB(usb)
                    # The status byte comes back signed (-128 to 127); codes lie below.
                    if r < -128:
                        _check("LBL_ErrorReportUSB", r)
                return r & 0xFF
            port, com, baud = self._serial_line(answer_com)
            return self._run("LBL_ErrorReport", port, com, baud, self._handshake, wait)

    def read_tag(self, field1: int, field2: int, field3: int, *, wait: int = 30, answer_com: int = 1) -> str:
        """Reads an RFID tag through the printer and returns its text.

        The request's three fields go as they are. A serial, parallel or USB
        printer answers as for status() (the USB call writes a line of its
        own on standard output); a network printer over a connection of the
        read's own. The connection is closed for the read and opened again.
        """
        tag = _lib.text_buffer(1024)
        with self._asking():
            if self._kind == "LBL_ConnectEx":
                self._run("LBL_ReadRFTagDataNet", self._host, self._extra, field1, field2, field3, tag)
            elif self._usb_port() is not None:
                self._run("LBL_ReadRFTagDataUSB", self._usb_port(), field1, field2, field3, tag)
            else:
                port, com, baud = self._serial_line(answer_com)
                self._run("LBL_ReadRFTagData", port, com, baud, self._handshake, wait, field1, field2, field3, tag)
        return _lib.buffer_text(tag)

    # ---- the label as it stands
    def preview(self) -> Any:
        """The label in the printer's image buffer now, as the printer would
        print it next, drawn by the virtual printer (the `tavlen` tool's
        model): a Pillow image, one pixel a dot, black dots on white, the
        label's size where it was set up. What the virtual printer draws
        exactly and what as outlined boxes (printer fonts, printer barcodes)
        is in docs/virtual-printer.md.

        A "memory" or "file:PATH" printer is drawn from its bytes; any other
        from its calls since the last clear() and its label set-up, made
        again on a connection of the preview's own (so a graphic stored
        before that clear() is noted as missing). Nothing is sent to the
        printer. Needs Pillow and the tavlen tool (tavlen.batch's).
        """
        from .preview import preview_stream
        with self._lock:
            stream = self._bytes_for_preview()
        labels = preview_stream(stream)
        if not labels:
            from .preview import PreviewError
            raise PreviewError("the virtual printer printed no label of this printer's stream", "")
        return labels[-1]

    def _bytes_for_preview(self) -> bytes:
        """The bytes of the label as it stands, and a print of it."""
        own = _Context()
        folder = tempfile.mkdtemp(prefix="tavlen-preview-")
        try:
            path = os.path.join(folder, "label.prn")
            stream = b""
            if self._kind in ("memory", "LBL_OpenFile"):
                with io.open(self._path, "rb") as f:
                    stream = f.read()
                calls: List[Tuple[str, tuple]] = []
            else:
                calls = [(name, args) for name, args in self._set_up.items()] + self._replay
            with own.current(), contextlib.ExitStack() as files:
                _check("LBL_OpenFile", _lib.LBL_OpenFile(path))
                try:
                    for name, args in calls:
                        args = tuple(files.enter_context(_as_file(a.data)) if isinstance(a, _PictureData) else a
                                     for a in args)
                        _check(name, getattr(_lib, name)(*args))
                    _check("LBL_PrintLabel", _lib.LBL_PrintLabel(1, 1))
                finally:
                    _lib.ClosePort()
            with io.open(path, "rb") as f:
                return stream + f.read()
        finally:
            own.free()
            shutil.rmtree(folder, ignore_errors=True)


def image_size(picture: Picture) -> Tuple[int, int]:
    """The size in pixels (width, height) of a picture file, its bytes or a
    file object, as Printer.image() reads it, from its header only
    (LBL_GetImageSize)."""
    data = _picture_bytes(picture)
    if data is not None:
        with _as_file(data) as path:
            return image_size(path)
    width, height = ctypes.c_int32(0), ctypes.c_int32(0)
    _check("LBL_GetImageSize", _lib.LBL_GetImageSize(_path_text(picture), ctypes.byref(width), ctypes.byref(height)))
    return width.value, height.value


def library_version() -> str:
    """The loaded library's version, "major.minor.patch"."""
    buffer = ctypes.create_string_buffer(16)
    _check("LBL_GetVersion", _lib.LBL_GetVersion(buffer, len(buffer)))
    return buffer.value.decode("ascii")


def usb_printers() -> List[Dict[str, Any]]:
    """The USB printer interfaces the system lists, as dictionaries with the
    keys of LBL_UsbPrinterInfo (device_path, serial, vendor_id, product_id,
    port_number, open_port, reason, path_cut). reason is OpenPort's verdict,
    by its rules (the built-in models, lib.LBL_AddUsbPrinterId, TAVLEN_USB_IDS);
    a malformed TAVLEN_USB_IDS, which both ignore, raises a UserWarning that
    names it. Needs no connection."""
    count = ctypes.c_int32(0)
    _check("LBL_ListUsbPrinters", _lib.LBL_ListUsbPrinters(None, 0, ctypes.byref(count)))
    while True:
        capacity = max(count.value, 1)
        records = (_lib.UsbPrinterInfo * capacity)()
        _check("LBL_ListUsbPrinters", _lib.LBL_ListUsbPrinters(records, capacity, ctypes.byref(count)))
        if count.value <= capacity:
            break
    # The listing's remark: what it ignored.
    noted = "LBL_ListUsbPrinters: 0 success: "
    detail = last_error_detail()
    if detail.startswith(noted):
        warnings.warn(detail[len(noted):], stacklevel=2)
    return [{
        "device_path": _lib.buffer_text(r.devicePath), "serial": _lib.buffer_text(r.serial),
        "vendor_id": r.vendorId, "product_id": r.productId, "port_number": r.portNumber,
        "open_port": r.openPort, "reason": r.reason, "path_cut": bool(r.pathCut),
    } for r in records[:count.value]]


def open(port: Union[str, int], *, handshake: int = 0) -> Printer:
    """Opens a connection: see the package's description for the port forms."""
    return Printer(port, handshake=handshake)
