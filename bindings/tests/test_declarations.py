# Every export of tavlen.h is declared in each binding, with the same
# parameter and result types: a new export, or a changed one, that a binding
# lacks fails here.
import ctypes
import os
import re
import sys

import pytest

from conftest import BINDINGS, HEADER

sys.path.insert(0, os.path.join(BINDINGS, "python", "src"))
from tavlen import lib as pylib  # noqa: E402


def header_declarations():
    text = open(HEADER, encoding="utf-8").read()
    text = text[text.index('extern "C" {'):]
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    result = {}
    for decl in re.findall(r"TAVLEN_API\s+([^;]+);", text):
        decl = " ".join(decl.split()).replace(" *", "*")
        m = re.fullmatch(r"(.+?)\s*\b(\w+)\((.*)\)", decl)
        ret, name, args = m.groups()
        params = []
        if args.strip() != "void":
            for a in args.split(","):
                params.append(re.fullmatch(r"\s*(.*?)\s*\w+\s*", a).group(1).replace(" *", "*"))
        result[name] = (ret.strip(), params)
    return result


HEADER_DECLS = header_declarations()


def test_header_is_read():
    # The parse itself: a known declaration comes out whole.
    assert HEADER_DECLS["LBL_DrawText"] == ("int32_t", ["int32_t", "int32_t", "int32_t", "tavlen_char16", "int32_t",
                                                        "int32_t", "tavlen_char16", "const tavlen_char16*"])
    assert HEADER_DECLS["ClosePort"] == ("void", [])


def assert_same(binding, declared):
    missing = sorted(set(HEADER_DECLS) - set(declared))
    extra = sorted(set(declared) - set(HEADER_DECLS))
    assert not missing, "%s lacks the exports %s of tavlen.h" % (binding, missing)
    assert not extra, "%s declares %s, which tavlen.h does not export" % (binding, extra)
    for name, (ret, params) in HEADER_DECLS.items():
        got_ret, got_params = declared[name]
        assert ret in got_ret, "%s: %s returns %s, declared %s" % (binding, name, ret, got_ret)
        assert len(params) == len(got_params), "%s: %s takes %d parameters" % (binding, name, len(params))
        for i, (want, got) in enumerate(zip(params, got_params)):
            assert want in got, "%s: %s parameter %d is %s, declared as %s" % (binding, name, i + 1, want, got)


PYTHON_TYPES = {
    pylib.i32: {"int32_t"}, pylib.u32: {"uint32_t"}, pylib.I32: {"int32_t"}, pylib.U32: {"uint32_t"},
    pylib.Text16: {"const tavlen_char16*"},
    pylib.Buffer16: {"tavlen_char16*"}, pylib.Char16: {"tavlen_char16"}, pylib.Char8: {"char"},
    pylib.Text8: {"const char*"}, pylib.Bytes: {"const uint8_t*"}, pylib.Buffer8: {"char*"},
    ctypes.c_char_p: {"const char*"}, None: {"void"}, pylib.UsbRecords: {"LBL_UsbPrinterInfo*"},
    pylib.I32Out: {"int32_t*"}, pylib.SendProgress: {"LBL_SendProgress"}, ctypes.c_void_p: {"void*"},
    pylib.ContextHandle: {"LBL_Context*"},
}


def test_python_declarations_match_the_header():
    declared = {name: (PYTHON_TYPES[ret], [PYTHON_TYPES[a] for a in args])
                for name, ret, args in pylib.DECLARATIONS}
    assert len(declared) == len(pylib.DECLARATIONS), "an export is declared twice"
    assert_same("bindings/python (tavlen.lib.DECLARATIONS)", declared)


CSHARP_TYPES = {
    "int": {"int32_t"}, "uint": {"uint32_t"}, "char": {"tavlen_char16"}, "string": {"const tavlen_char16*"},
    "StringBuilder": {"tavlen_char16*"}, "byte": {"char"}, "byte[]": {"const char*", "const uint8_t*"},
    "[Out] byte[]": {"char*"}, "IntPtr": {"const char*", "void*", "LBL_Context*"}, "void": {"void"},
    "[Out] UsbPrinterInfo[]": {"LBL_UsbPrinterInfo*"}, "out int": {"int32_t*"}, "SendProgress": {"LBL_SendProgress"},
}


def test_csharp_declarations_match_the_header():
    text = open(os.path.join(BINDINGS, "dotnet", "Tavlen.cs"), encoding="utf-8").read()
    found = re.findall(r"(\[DllImport\([^\]]*\)\])\s*public static extern (\S+) (\w+)\((.*?)\);", text)
    declared = {}
    for attribute, ret, name, args in found:
        # Text parameters are UTF-16 only with CharSet.Unicode; the calls
        # use the C calling convention.
        assert "CharSet = CharSet.Unicode" in attribute and "CallingConvention.Cdecl" in attribute, name
        params = [CSHARP_TYPES[re.fullmatch(r"\s*(.*\S)\s+\w+\s*", a).group(1)] for a in args.split(",")] \
            if args.strip() else []
        declared[name] = (CSHARP_TYPES[ret], params)
    assert len(declared) == len(found)
    assert_same("bindings/dotnet/Tavlen.cs (NativeMethods)", declared)


PASCAL_TYPES = {
    "Int32": {"int32_t"}, "UInt32": {"uint32_t"}, "TavlenChar": {"tavlen_char16"},
    "PTavlenChar": {"const tavlen_char16*", "tavlen_char16*"}, "AnsiChar": {"char"},
    "PAnsiChar": {"const char*", "char*"}, "PByte": {"const uint8_t*"},
    "PUsbPrinterInfo": {"LBL_UsbPrinterInfo*"}, "PTavlenInt32": {"int32_t*"}, "TSendProgress": {"LBL_SendProgress"},
    "Pointer": {"void*"}, "PTavlenContext": {"LBL_Context*"},
}


def test_pascal_declarations_match_the_header():
    text = open(os.path.join(BINDINGS, "pascal", "tavlen.pas"), encoding="utf-8").read()
    text = text[:text.index("implementation")]
    found = re.findall(r"(function|procedure) (\w+)(?:\((.*?)\))?(?:: (\w+))?; cdecl; external TavlenLibrary "
                       r"name '(\w+)';", text)
    declared = {}
    for kind, name, args, ret, exported in found:
        assert name == exported
        params = [PASCAL_TYPES[a.split(":")[1].strip()] for a in args.split(";")] if args else []
        declared[name] = ({"void"} if kind == "procedure" else PASCAL_TYPES[ret], params)
    assert len(declared) == len(found)
    assert_same("bindings/pascal/tavlen.pas", declared)
