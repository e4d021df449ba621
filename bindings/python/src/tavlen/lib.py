"""The raw layer: every export of the library as tavlen.h declares it.

    from tavlen import lib
    lib.OpenPort(0)
    lib.LBL_DrawText(40, 30, 0, 4, 1, 1, "N", "Grüße")
    lib.ClosePort()

Each function returns what the C function returns (an int for the int32_t
results). Integer parameters take an int in the range of their C type:
int32_t -2**31 to 2**31 - 1, uint32_t 0 to 2**32 - 1; one outside it raises
OverflowError and nothing is called (ctypes alone would pass its low 32 bits:
2**32 + 10 as 10, -1 as 4294967295). Text parameters (const tavlen_char16*) take a str, passed as a
NUL-terminated UTF-16 string on every system (tavlen_char16 is char16_t on
Linux and a 16-bit wchar_t on Windows, so ctypes.c_wchar_p, 32 bits on Linux,
would be wrong there); None passes a null pointer. Single 16-bit character
parameters take a one-character str or an int. 8-bit strings (const char*)
take bytes, or a str of characters U+0000 to U+00FF sent as those bytes.
Output text buffers take an array from text_buffer(); buffer_text() reads it.

The library is loaded when a function is first used (see _loader).
"""

import ctypes
import operator
import sys
import threading
from typing import Any, Dict

from ._loader import load_library

_UTF16 = "utf-16-le" if sys.byteorder == "little" else "utf-16-be"


class Text16:
    """const tavlen_char16*: a str as NUL-terminated UTF-16, or None."""

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        if isinstance(value, str):
            if "\0" in value:
                raise ValueError("text contains a NUL character, which would end it early")
            # Lone surrogates pass through as the ill-formed UTF-16 they are;
            # the library sends them as '?'.
            data = value.encode(_UTF16, "surrogatepass") + b"\0\0"
            return ctypes.create_string_buffer(data, len(data))
        if isinstance(value, ctypes.Array) and value._type_ in (ctypes.c_uint16, ctypes.c_char):
            return value
        raise TypeError("expected str or None, got %s" % type(value).__name__)


class Char16:
    """tavlen_char16: one UTF-16 code unit, from a one-character str or an int."""

    @classmethod
    def from_param(cls, value):
        if isinstance(value, str):
            if len(value) != 1 or ord(value) > 0xFFFF:
                raise ValueError("expected one character of the Basic Multilingual Plane, got %r" % value)
            value = ord(value)
        if isinstance(value, int) and not isinstance(value, bool):
            if not 0 <= value <= 0xFFFF:
                raise OverflowError("%d is outside a 16-bit character (0 to 65535)" % value)
            return ctypes.c_uint16(value)
        raise TypeError("expected a one-character str or an int 0..65535, got %r" % (value,))


class Char8:
    """char: one byte, from a one-character str (U+0000..U+00FF), bytes of length 1 or an int."""

    @classmethod
    def from_param(cls, value):
        if isinstance(value, str) and len(value) == 1 and ord(value) < 256:
            return ctypes.c_char(bytes([ord(value)]))
        if isinstance(value, bytes) and len(value) == 1:
            return ctypes.c_char(value)
        if isinstance(value, int) and not isinstance(value, bool):
            if not -128 <= value <= 255:
                raise OverflowError("%d is outside an 8-bit character (-128 to 255)" % value)
            return ctypes.c_char(bytes([value & 0xFF]))
        raise TypeError("expected one 8-bit character, got %r" % (value,))


class Text8:
    """const char*: bytes sent as they are, a str of U+0000..U+00FF, or None."""

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        if isinstance(value, str):
            value = value.encode("latin-1")
        if isinstance(value, (bytes, bytearray)):
            if b"\0" in value:
                raise ValueError("string contains a NUL byte, which would end it early")
            return ctypes.c_char_p(bytes(value))
        raise TypeError("expected bytes, str or None, got %s" % type(value).__name__)


class Bytes:
    """const uint8_t*: bytes, bytearray, memoryview or a ctypes array; None for null."""

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        if isinstance(value, ctypes.Array):
            return value
        if isinstance(value, bytes):
            # Points at the bytes object itself: no copy of a large bitmap.
            return ctypes.c_char_p(value)
        if isinstance(value, bytearray) and len(value) > 0:
            return (ctypes.c_uint8 * len(value)).from_buffer(value)
        if isinstance(value, (bytearray, memoryview)):
            return ctypes.c_char_p(bytes(value))
        raise TypeError("expected bytes-like data, got %s" % type(value).__name__)


class Buffer16:
    """tavlen_char16*: a writable array of 16-bit units from text_buffer(), or None."""

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        if isinstance(value, ctypes.Array) and ctypes.sizeof(value._type_) == 2:
            return value
        raise TypeError("expected an array from tavlen.lib.text_buffer(), got %s" % type(value).__name__)


class Buffer8:
    """char*: a writable byte array from ctypes.create_string_buffer(), or None."""

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        if isinstance(value, ctypes.Array) and value._type_ in (ctypes.c_char, ctypes.c_uint8):
            return value
        raise TypeError("expected a ctypes.create_string_buffer() array, got %s" % type(value).__name__)


def text_buffer(units):
    """A zeroed buffer of `units` UTF-16 code units for the calls that write text."""
    return (ctypes.c_uint16 * units)()


def buffer_text(buffer):
    """The text in a buffer from text_buffer(), up to its first NUL."""
    units = list(buffer)
    if 0 in units:
        units = units[: units.index(0)]
    raw = b"".join(u.to_bytes(2, sys.byteorder) for u in units)
    return raw.decode(_UTF16, "surrogatepass")


i32 = ctypes.c_int32
u32 = ctypes.c_uint32


def _integer(value, kind):
    """value as an int in the range of `kind` (I32, U32); never wrapped."""
    if isinstance(value, float):
        raise TypeError("expected an int for %s, got float %r" % (kind.c_name, value))
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("expected an int for %s, got %s" % (kind.c_name, type(value).__name__)) from None
    if not kind.low <= number <= kind.high:
        raise OverflowError("%d is outside %s (%d to %d)" % (number, kind.c_name, kind.low, kind.high))
    return number


class I32:
    """int32_t: an int -2**31 to 2**31 - 1. A larger or smaller one raises
    OverflowError (ctypes alone would pass its low 32 bits: 2**32 + 10 as
    10); what is not an integer raises TypeError."""

    c_name, low, high = "int32_t", -2 ** 31, 2 ** 31 - 1
    ctype: Any = ctypes.c_int32

    @classmethod
    def from_param(cls, value):
        return cls.ctype(_integer(value, cls))


class U32(I32):
    """uint32_t: an int 0 to 2**32 - 1 (a negative one raises OverflowError
    too, where ctypes would send 2**32 - 1 for -1)."""

    c_name, low, high = "uint32_t", 0, 2 ** 32 - 1
    ctype: Any = ctypes.c_uint32


class UsbPrinterInfo(ctypes.Structure):
    """LBL_UsbPrinterInfo: one USB printer interface that LBL_ListUsbPrinters lists."""

    _fields_ = [("devicePath", ctypes.c_uint16 * 260), ("serial", ctypes.c_uint16 * 128), ("vendorId", i32),
                ("productId", i32), ("portNumber", i32), ("openPort", i32), ("reason", i32), ("pathCut", i32)]


# LBL_UsbPrinterInfo* (an array of records), int32_t* (a count written back),
# and the progress callback of LBL_SendFileProgress.
UsbRecords = ctypes.POINTER(UsbPrinterInfo)
I32Out = ctypes.POINTER(ctypes.c_int32)
SendProgress = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_uint64, ctypes.c_uint64, ctypes.c_void_p)


class ContextHandle(ctypes.c_void_p):
    """LBL_Context*: a connection context, as LBL_CreateContext gives it out."""

# Every export: name, result type, parameter types. Kept in the header's
# order; the binding tests compare this table with tavlen.h.
DECLARATIONS = (
    ("OpenPort", i32, (I32,)),
    ("ClosePort", None, ()),
    ("LBL_OpenFile", i32, (Text16,)),
    ("LBL_GetErrState", i32, ()),
    ("SetPCComPort", i32, (U32, I32)),
    ("LBL_Connect", i32, (Text16, U32)),
    ("LBL_CloseConnect", None, ()),
    ("LBL_ConnectEx", i32, (Text16, U32, U32)),
    ("LBL_SetTimeouts", i32, (U32, U32, U32, U32)),
    ("LBL_SetPortWriteTimeout", i32, (U32,)),
    ("LBL_AddUsbPrinterId", i32, (U32, U32)),
    ("LBL_GetInfo", i32, ()),
    ("LBL_ClearBuffer", i32, ()),
    ("LBL_SetDarkness", i32, (I32,)),
    ("LBL_SetPrintSpeed", i32, (I32,)),
    ("LBL_SetLabelHeight", i32, (I32, I32, I32, I32)),
    ("LBL_SetLabelWidth", i32, (I32,)),
    ("LBL_SetDirection", i32, (Char16,)),
    ("LBL_SetCoordinateOrigin", i32, (I32, I32)),
    ("LBL_PrintLabel", i32, (I32, I32)),
    ("LBL_PrintLabelAuto", i32, (I32, I32)),
    ("LBL_DrawText", i32, (I32, I32, I32, Char16, I32, I32, Char16, Text16)),
    ("LBL_DrawTextEx", i32, (I32, I32, I32, Char16, I32, I32, Char16, Text16, I32)),
    ("LBL_SoftFontList", i32, ()),
    ("LBL_SoftFontDel", i32, (Char16,)),
    ("LBL_SetFontGap", i32, (I32,)),
    ("LBL_SetBarCodeFontName", i32, (Text16,)),
    ("LBL_SetCharSets", i32, (I32, Char8, Text8)),
    ("LBL_RenameDownloadFont", i32, (I32, Char8, Text8)),
    ("LBL_DrawBarcode", i32, (I32, I32, I32, Text16, I32, I32, I32, Char16, Text16)),
    ("LBL_DrawBarcodeEx", i32, (I32, I32, I32, Text16, I32, I32, I32, Char16, Text16, I32)),
    ("LBL_DrawBar2D_DATAMATRIX", i32, (I32, I32, I32, I32, I32, I32, Text16)),
    ("LBL_DrawBar2D_QR", i32, (I32, I32, I32, I32, I32, I32, I32, I32, I32, Text16)),
    ("LBL_DrawBar2D_MaxiCode", i32, (I32, I32, I32, I32, Text16)),
    ("LBL_DrawBar2D_Pdf417", i32, (I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, Text16)),
    ("LBL_DrawBar2D_HANXIN", i32, (I32, I32, I32, I32, I32, I32, I32, I32, I32, Text16)),
    ("LBL_DrawRectangle", i32, (I32, I32, I32, I32, I32)),
    ("LBL_DrawLineXor", i32, (I32, I32, I32, I32)),
    ("LBL_DrawLineOr", i32, (I32, I32, I32, I32)),
    ("LBL_DrawDiagonal", i32, (I32, I32, I32, I32, I32)),
    ("LBL_DrawWhiteLine", i32, (I32, I32, I32, I32)),
    ("LBL_FormList", i32, ()),
    ("LBL_FormDel", i32, (Text16,)),
    ("LBL_FormDownload", i32, (Text16,)),
    ("LBL_FormEnd", i32, ()),
    ("LBL_ExecForm", i32, (Text16,)),
    ("LBL_DefineCounter", i32, (I32, I32, Char16, Text16, Text16)),
    ("LBL_DefineVariable", i32, (I32, I32, Char16, Text16)),
    ("LBL_Download", i32, ()),
    ("LBL_DownloadInitVar", i32, (Text16,)),
    ("LBL_SendFile", i32, (Text16,)),
    ("LBL_GetUSBID", i32, (Buffer16,)),
    ("LBL_DisableBackFeed", i32, ()),
    ("LBL_EnableBackFeed", i32, (I32,)),
    ("LBL_PrintConfiguration", i32, ()),
    ("LBL_SetPrinterState", i32, (Char16,)),
    ("LBL_EnableFLASH", i32, ()),
    ("LBL_DisableFLASH", i32, ()),
    ("LBL_FeedMedia", i32, ()),
    ("LBL_MediaDetect", i32, ()),
    ("LBL_CutPage", i32, (U32,)),
    ("LBL_CutPageEx", i32, (U32,)),
    ("LBL_Reset", i32, ()),
    ("LBL_FeedBack", i32, ()),
    ("LBL_ErrorReport", i32, (I32, I32, U32, I32, I32)),
    ("LBL_ErrorReportUSB", i32, (I32,)),
    ("LBL_ReadRFTagData", i32, (I32, I32, U32, I32, I32, I32, I32, I32, Buffer16)),
    ("LBL_ReadRFTagDataUSB", i32, (I32, I32, I32, I32, Buffer16)),
    ("LBL_ReadRFTagDataNet", i32, (Text16, U32, I32, I32, I32, Buffer16)),
    ("LBL_RWRFIDLabel", i32, (I32, I32, I32, I32, I32, Text16)),
    ("LBL_SetRFLabelPWAndLockRFLabel", i32, (I32, I32, Text16)),
    ("LBL_SetRFIDLabelRetryCount", i32, (I32,)),
    ("LBL_SetRFID", i32, (I32, I32, I32, I32, I32)),
    ("LBL_PcxGraphicsList", i32, ()),
    ("LBL_PcxGraphicsDel", i32, (Text16,)),
    ("LBL_PcxGraphicsDownload", i32, (Text16, Text16)),
    ("LBL_DrawPcxGraphics", i32, (I32, I32, Text16)),
    ("LBL_PrintPCX", i32, (I32, I32, Text16)),
    ("LBL_BmpGraphicsDownload", i32, (Text16, Text16, U32)),
    ("LBL_DrawTextTrueTypeW", i32, (I32, I32, I32, I32, Text16, I32, I32, U32, U32, U32, Text16, Text16)),
    ("LBL_BinGraphicsList", i32, ()),
    ("LBL_BinGraphicsDel", i32, (Text16,)),
    ("LBL_BinGraphicsDownload", i32, (Text16, I32, I32, Bytes)),
    ("LBL_RecallBinGraphics", i32, (I32, I32, Text16)),
    ("LBL_DrawBinGraphics", i32, (I32, I32, I32, I32, Bytes)),
    ("LBL_DrawBar2D_QREx", i32, (I32, I32, U32, U32, I32, I32, I32, Text16, Text16)),
    ("LBL_DrawImage", i32, (I32, I32, Text16, I32, I32, I32, I32)),
    ("LBL_ImageDownload", i32, (Text16, Text16, I32, I32, I32, I32)),
    ("LBL_GetImageSize", i32, (Text16, I32Out, I32Out)),
    ("LBL_DrawPixels", i32, (I32, I32, Bytes, I32, I32, I32, I32, I32, I32, I32, I32)),
    ("LBL_PixelsDownload", i32, (Text16, Bytes, I32, I32, I32, I32, I32, I32, I32, I32)),
    ("LBL_GetErrorText", ctypes.c_char_p, (I32,)),
    ("LBL_GetLastErrorDetail", i32, (Buffer8, I32)),
    ("LBL_GetVersion", i32, (Buffer8, I32)),
    ("LBL_ListUsbPrinters", i32, (UsbRecords, I32, I32Out)),
    ("LBL_SendFileProgress", i32, (Text16, SendProgress, ctypes.c_void_p)),
    ("LBL_CreateContext", ContextHandle, ()),
    ("LBL_UseContext", i32, (ContextHandle,)),
    ("LBL_FreeContext", i32, (ContextHandle,)),
)

_lock = threading.Lock()
_library = None


def library():
    """The loaded library with every declared prototype set (loaded once)."""
    global _library
    with _lock:
        if _library is None:
            cdll = load_library()
            for name, restype, argtypes in DECLARATIONS:
                try:
                    function = getattr(cdll, name)
                except AttributeError:
                    # An older library without this export: calling it
                    # raises AttributeError, everything else works.
                    continue
                function.restype = restype
                function.argtypes = argtypes
            _library = cdll
        return _library


_NAMES = frozenset(name for name, _, _ in DECLARATIONS)


class _Export:
    """An export as a callable. An argument that its C type cannot carry
    raises what its check raised (OverflowError, ValueError, TypeError),
    naming the function and the argument, where ctypes would raise its own
    ArgumentError; nothing is called then."""

    def __init__(self, name, function):
        self.__name__ = name
        self._function = function

    def __call__(self, *args):
        try:
            return self._function(*args)
        except ctypes.ArgumentError:
            for index, (kind, value) in enumerate(zip(self._function.argtypes or (), args)):
                if not hasattr(kind, "from_param"):
                    continue
                try:
                    kind.from_param(value)
                except (OverflowError, ValueError, TypeError) as e:
                    raise type(e)("%s argument %d: %s" % (self.__name__, index + 1, e)) from None
            raise

    def __getattr__(self, attribute):
        return getattr(self._function, attribute)

    def __repr__(self):
        return "<tavlen.lib.%s>" % self.__name__


_exports: Dict[str, _Export] = {}


def __getattr__(name):
    if name in _NAMES:
        export = _exports.get(name)
        if export is None:
            export = _exports.setdefault(name, _Export(name, getattr(library(), name)))
        return export
    raise AttributeError("module 'tavlen.lib' has no attribute %r" % name)


def __dir__():
    return sorted(set(globals()) | _NAMES)
