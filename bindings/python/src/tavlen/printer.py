"""The Pythonic layer: a connection as an object, failures as exceptions."""

import ctypes
import os
import re
import warnings

from . import lib as _lib


class TavlenError(Exception):
    """A library call failed.

    code: the negative result; call: the exported function that failed;
    text: one line saying what went wrong (with the system's reason where a
    system call failed).
    """

    def __init__(self, code, call, text):
        super().__init__(text)
        self.code = code
        self.call = call
        self.text = text


def error_text(code):
    """What a result code means, for every call that returns it."""
    return _lib.LBL_GetErrorText(code).decode("utf-8", "replace")


def last_error_detail():
    """The last stored code as one line: the call, the code, its meaning and,
    where a system call failed, the system's reason."""
    size = 256
    while True:
        buffer = ctypes.create_string_buffer(size)
        length = _lib.LBL_GetLastErrorDetail(buffer, size)
        if length < size:
            return buffer.value.decode("utf-8", "replace")
        size = length + 1


def library_version():
    """The loaded library's version, "major.minor.patch"."""
    buffer = ctypes.create_string_buffer(16)
    _check("LBL_GetVersion", _lib.LBL_GetVersion(buffer, len(buffer)))
    return buffer.value.decode("ascii")


def _error(call, code):
    if _lib.LBL_GetErrState() == code:
        text = last_error_detail()
    else:
        # The call returned a code without storing it.
        text = "%s: %d %s" % (call, code, error_text(code))
    return TavlenError(code, call, text)


def _check(call, result):
    if result is not None and result < 0:
        raise _error(call, result)
    return result


_PORT_FORMS = ('"file", "lpt1".."lpt3", "com1".."com3" (optionally ":BAUD"), "usb", "usb:N", '
               '"tcp:ADDRESS:PORT"')


def parse_port(port):
    """The call that opens `port`: ("OpenPort", number, baud or None) or
    ("LBL_ConnectEx", host, tcp port). Raises ValueError for anything else."""
    if isinstance(port, int) and not isinstance(port, bool):
        return ("OpenPort", port, None)
    if not isinstance(port, str):
        raise TypeError("port must be a str such as %s" % _PORT_FORMS)
    port_text = port.strip()
    low = port_text.lower()
    if low == "file":
        return ("OpenPort", 0, None)
    m = re.fullmatch(r"lpt([1-3])", low)
    if m:
        return ("OpenPort", int(m.group(1)), None)
    m = re.fullmatch(r"com([1-3])(?::([0-9]{1,9}))?", low)
    if m:
        baud = int(m.group(2)) if m.group(2) else None
        return ("OpenPort", 3 + int(m.group(1)), baud)
    if low == "usb":
        return ("OpenPort", 255, None)
    m = re.fullmatch(r"usb:([0-9]{1,5})", low)
    if m and 1 <= int(m.group(1)) <= 65535:
        return ("OpenPort", int(m.group(1)) + 6, None)
    m = re.fullmatch(r"tcp:(\[[^\]]+\]|[^\s]+):([0-9]{1,5})", port_text, flags=re.IGNORECASE)
    if m and int(m.group(2)) <= 65535:
        address = m.group(1)
        if address.startswith("["):
            address = address[1:-1]
        return ("LBL_ConnectEx", address, int(m.group(2)))
    raise ValueError("unknown port %r; expected one of %s" % (port, _PORT_FORMS))


_EC_LEVELS = {"L": 0, "M": 1, "Q": 2, "H": 3}


_IMAGE_MODES = {"otsu": 0, "floyd-steinberg": -1, "atkinson": -2, "ordered": -3}


def _image_mode(mode):
    if isinstance(mode, str):
        if mode.lower() not in _IMAGE_MODES:
            raise ValueError("mode must be a threshold 1..255 or one of %s" % ", ".join(_IMAGE_MODES))
        return _IMAGE_MODES[mode.lower()]
    return mode


def _is_pillow_image(picture):
    # Pillow is not needed to use the package: an image is known by its
    # attributes, not by importing PIL.
    return all(hasattr(picture, a) for a in ("mode", "size", "tobytes", "convert"))


def _pixels(image):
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


def _font(font):
    # Fonts 1 to 5 are numbers, the others letters.
    if isinstance(font, str) and font in ("1", "2", "3", "4", "5"):
        return int(font)
    return font


class Printer:
    """One open connection. Use it as a context manager; the connection is
    closed when the block ends, also when it ends with an exception.

    Each Printer has a connection context of its own: several may be open at
    once, and each may be used from any thread (the library serializes the
    calls on one Printer). Raw calls through tavlen.lib work on the thread's
    current context, the process's default one unless lib.LBL_UseContext
    chose another.
    """

    def __init__(self, port, handshake=0):
        kind, target, extra = parse_port(port)
        self.port = port
        self._network = kind == "LBL_ConnectEx"
        self._open = False
        self._context = _lib.LBL_CreateContext()
        if not self._context:
            raise MemoryError("no memory for a connection context")
        try:
            if self._network:
                # A host name, an IPv4 or an IPv6 address, within the library's
                # connect limit (LBL_SetTimeouts).
                self._run("LBL_ConnectEx", target, extra, 0)
            else:
                self._run("OpenPort", target)
        except BaseException:
            self._free()
            raise
        self._open = True
        if extra is not None and not self._network:
            try:
                self._run("SetPCComPort", extra, handshake)
            except BaseException:
                self.close()
                raise

    def _run(self, name, *args):
        """Calls the export on this Printer's context from the calling
        thread, which then goes back to the default context."""
        function = getattr(_lib, name)
        _lib.LBL_UseContext(self._context)
        try:
            # An argument the C types cannot carry (an int out of its range:
            # OverflowError; a text with a NUL, a character outside 16 bits:
            # ValueError) raises before anything is called.
            result = function(*args)
            # The stored code and its detail are this context's.
            return _check(name, result)
        finally:
            _lib.LBL_UseContext(None)

    def _free(self):
        context, self._context = self._context, None
        if context:
            _lib.LBL_FreeContext(context)

    # ---- life time
    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def closed(self):
        return not self._open

    def close(self):
        """Closes the connection; does nothing when it is closed already."""
        if not self._open:
            self._free()
            return
        self._open = False
        self._run("LBL_CloseConnect" if self._network else "ClosePort")
        self._free()

    def call(self, name, *args):
        """Calls any export by name on this connection; raises TavlenError on
        a negative result, else returns the result."""
        if not self._open:
            raise ValueError("the connection to %r is closed" % (self.port,))
        return self._run(name, *args)

    # ---- label setup and printing
    def clear(self):
        self.call("LBL_ClearBuffer")

    def darkness(self, level):
        self.call("LBL_SetDarkness", level)

    def speed(self, speed):
        self.call("LBL_SetPrintSpeed", speed)

    def label(self, *, width=None, height=None, gap=0, offset=0, mark=False):
        """Label size in dots: width, and height with the gap (or, with mark,
        the black mark's length and offset)."""
        if height is not None:
            self.call("LBL_SetLabelHeight", height, gap, offset, 1 if mark else 0)
        if width is not None:
            self.call("LBL_SetLabelWidth", width)

    def direction(self, direction):
        self.call("LBL_SetDirection", direction)

    def origin(self, x, y):
        self.call("LBL_SetCoordinateOrigin", x, y)

    def info(self):
        self.call("LBL_GetInfo")

    def print(self, copies=1, count=1):
        """Prints `count` labels, each `copies` times."""
        self.call("LBL_PrintLabel", count, copies)

    # ---- content
    def text(self, x, y, text, *, font=3, rotation=0, x_scale=1, y_scale=1, reverse=False, plain=False):
        """Text in a printer font: 1 to 5, "A" to "Z" or "a"."""
        rev = "R" if reverse else "N"
        if plain:
            self.call("LBL_DrawTextEx", x, y, rotation, _font(font), x_scale, y_scale, rev, text, 1)
        else:
            self.call("LBL_DrawText", x, y, rotation, _font(font), x_scale, y_scale, rev, text)

    def barcode(self, x, y, data, *, type="128", narrow=2, wide=4, height=80, readable=True, rotation=0):
        """A linear barcode of the printer's `type` ("128", "39", "E30", ...)."""
        self.call("LBL_DrawBarcode", x, y, rotation, type, narrow, wide, height, "B" if readable else "N",
                  data)

    def qr(self, x, y, data, *, module=4, ec_level="M", version=0, mask=8, rotation=0, name="QR"):
        """A QR symbol encoded here, sent as the binary graphic `name`: each
        module `module` dots square, ec_level "L", "M", "Q" or "H", version 0
        for the smallest that holds the data, mask 8 for the best one,
        rotation in quarter turns clockwise."""
        level = _EC_LEVELS.get(ec_level.upper()) if isinstance(ec_level, str) else ec_level
        if level is None:
            raise ValueError("ec_level must be L, M, Q or H, not %r" % (ec_level,))
        self.call("LBL_DrawBar2D_QREx", x, y, rotation, module, level, version, mask, name, data)

    def image(self, x, y, picture, *, width=0, height=0, rotation=0, mode="otsu"):
        """A picture as a binary graphic at x, y: a file (PNG, JPEG, GIF,
        TIFF, BMP) by its path, or a Pillow image, sent from memory. width
        and height in dots (0 keeps the proportions, both 0 the pixel size),
        rotation in quarter turns clockwise, mode a threshold 1 to 255 or
        "otsu", "floyd-steinberg", "atkinson", "ordered"."""
        if _is_pillow_image(picture):
            data, w, h, fmt = _pixels(picture)
            self.call("LBL_DrawPixels", x, y, data, w, h, w * fmt, fmt, width, height, rotation, _image_mode(mode))
            return
        self.call("LBL_DrawImage", x, y, os.fsdecode(os.fspath(picture)), width, height, rotation, _image_mode(mode))

    def box(self, x, y, x_end, y_end, thickness=1):
        self.call("LBL_DrawRectangle", x, y, thickness, x_end, y_end)

    def line(self, x, y, width, height):
        """A black bar `width` x `height` dots."""
        self.call("LBL_DrawLineOr", x, y, width, height)

    def send_file(self, path, progress=None):
        """Sends the file's bytes to the printer unchanged.

        progress(sent, total), when given, is called before the first piece
        and after every piece that went out. Returning False stops the
        transfer before the next piece (TavlenError); an exception it raises
        stops it too and comes out of send_file. Pieces already sent stay sent.
        """
        path = os.fsdecode(os.fspath(path))
        if progress is None:
            self.call("LBL_SendFile", path)
            return
        raised = []

        def report(sent, total, context):
            try:
                return 1 if progress(sent, total) is False else 0
            except BaseException as e:  # carried out of the C call, then raised again
                raised.append(e)
                return 1

        callback = _lib.SendProgress(report)
        try:
            self.call("LBL_SendFileProgress", path, callback, None)
        except TavlenError:
            if raised:
                raise raised[0] from None
            raise


def usb_printers():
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


def open(port, *, handshake=0):
    """Opens a connection: see the package's description for the port forms."""
    return Printer(port, handshake=handshake)

