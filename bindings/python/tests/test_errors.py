# Failures raise TavlenError with the code, the call and the library's own
# one-line text, and the connection never outlives its block.
import errno
import os
import re

import pytest

import tavlen
from tavlen import lib

from conftest import HERE as HERE_DIR, captured


@pytest.mark.parametrize("action, code, call", [
    (lambda p: p.text(0, 0, "x", font=9), -2015, "LBL_DrawText"),
    (lambda p: p.text(0, 0, "x" * 96), -2015, "LBL_DrawText"),
    (lambda p: p.text(0, 0, "x", rotation=4, plain=True), -2017, "LBL_DrawTextEx"),
    (lambda p: p.print(copies=0), -2011, "LBL_PrintLabel"),
    (lambda p: p.qr(0, 0, ""), -2033, "LBL_DrawBar2D_QREx"),
    (lambda p: p.send_file("no-such-file.bin"), -2101, "LBL_SendFile"),
])
def test_refused_call_raises_with_code_call_and_text(workdir, action, code, call):
    with tavlen.open("file") as p:
        with pytest.raises(tavlen.TavlenError) as raised:
            action(p)
    e = raised.value
    assert (e.code, e.call) == (code, call)
    assert e.text.startswith("%s: %d " % (call, code))
    assert e.text == str(e)
    # The text names the meaning for this call, not every call sharing it.
    assert ";" not in e.text
    assert captured(workdir) == b""


def test_missing_file_names_the_file_and_the_system_reason(workdir):
    with tavlen.open("file") as p:
        with pytest.raises(tavlen.TavlenError) as raised:
            p.send_file("no-such-file.bin")
    assert "no-such-file.bin" in raised.value.text
    assert raised.value.text.endswith(os.strerror(2))


def test_device_that_cannot_open_raises_from_open(workdir, monkeypatch):
    missing = str(workdir / "absent-device")
    monkeypatch.setenv("TAVLEN_LPT1", missing)
    with pytest.raises(tavlen.TavlenError) as raised:
        tavlen.open("lpt1")
    e = raised.value
    assert (e.code, e.call) == (-1002, "OpenPort")
    assert e.text.startswith("OpenPort(1): -1002 ")
    assert e.text.endswith(": %s: %s" % (missing, os.strerror(2)))
    # Nothing stayed open: the capture file opens.
    assert lib.OpenPort(0) == 0


def test_serial_port_that_is_no_serial_line(workdir, monkeypatch):
    # A regular file opens as a device but has no line settings.
    device = workdir / "not-a-tty"
    device.write_bytes(b"")
    monkeypatch.setenv("TAVLEN_COM2", str(device))
    with pytest.raises(tavlen.TavlenError) as raised:
        tavlen.open("com2:19200")
    e = raised.value
    assert (e.code, e.call) == (-1003, "OpenPort")
    assert e.text.startswith("OpenPort(5): -1003 ")
    assert e.text.endswith(": %s: %s" % (device, os.strerror(errno.ENOTTY)))


def test_serial_port_at_a_rate(workdir, monkeypatch):
    # One end of a pseudo-terminal pair is a serial line for the library.
    master, slave = os.openpty()
    try:
        monkeypatch.setenv("TAVLEN_COM1", os.ttyname(slave))
        with tavlen.open("com1:19200") as p:
            p.print()
        assert os.read(master, 64) == b"W1,1\r\n"
    finally:
        os.close(master)
        os.close(slave)


def test_refused_connect_raises(workdir):
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()  # nobody listens there now
    with pytest.raises(tavlen.TavlenError) as raised:
        tavlen.open("tcp:127.0.0.1:%d" % port)
    e = raised.value
    assert (e.code, e.call) == (-4102, "LBL_ConnectEx")
    assert e.text.startswith("LBL_ConnectEx: -4102 ")
    assert e.text.endswith(": 127.0.0.1:%d: %s" % (port, os.strerror(errno.ECONNREFUSED)))


@pytest.mark.parametrize("failure", [RuntimeError, tavlen.TavlenError])
def test_connection_is_closed_when_the_block_raises(workdir, failure):
    with pytest.raises(failure):
        with tavlen.open("file") as p:
            p.clear()
            if failure is RuntimeError:
                raise RuntimeError("the application failed")
            p.print(copies=0)
    assert p.closed
    # The port is free again, and the closed object sends nothing more.
    assert lib.OpenPort(0) == 0
    with pytest.raises(ValueError):
        p.clear()
    lib.ClosePort()
    assert captured(workdir) == b""


def test_second_open_while_one_is_open_raises(workdir):
    # Each Printer is a connection of its own (its own context); opening a
    # port on a connection that has one open is refused.
    with tavlen.open("file") as p:
        with pytest.raises(tavlen.TavlenError) as raised:
            p.call("OpenPort", 0)
        assert raised.value.code == -1000


def test_error_text_of_a_shared_code_names_every_call():
    text = tavlen.error_text(-2010)
    assert text.startswith("-2010: ")
    assert "LBL_PrintLabel: " in text and re.search(r"LBL_SendFile[:,] ", text)
    assert tavlen.error_text(0) == "success"
    assert "-123456" in tavlen.error_text(-123456)


@pytest.mark.parametrize("port, opened", [
    ("file", ("OpenPort", 0, None)),
    ("file:Labels/Out.prn", ("LBL_OpenFile", "Labels/Out.prn", None)),
    ("FILE:C:\\x\\y.prn", ("LBL_OpenFile", "C:\\x\\y.prn", None)),
    ("memory", ("memory", None, None)),
    ("LPT2", ("OpenPort", 2, None)),
    ("com1", ("OpenPort", 4, None)),
    ("com3:19200", ("OpenPort", 6, 19200)),
    ("usb", ("OpenPort", 255, None)),
    ("usb:3", ("OpenPort", 9, None)),
    ("usb:255", ("OpenPort", 261, None)),
    ("tcp:127.0.0.1:9100", ("LBL_ConnectEx", "127.0.0.1", 9100)),
    ("tcp:[::1]:9100", ("LBL_ConnectEx", "::1", 9100)),
    ("tcp:printer.example:9100", ("LBL_ConnectEx", "printer.example", 9100)),
])
def test_port_strings(port, opened):
    assert tavlen.parse_port(port) == opened


@pytest.mark.parametrize("port", ["", "file:", "memory:x", "lpt0", "lpt4", "com4", "com1:", "usb:0", "usb:x", "tcp:1.2.3.4",
                                  "tcp:1.2.3.4:65536", "tcp::9100", "/dev/lp0"])
def test_unknown_port_strings_are_refused(port):
    with pytest.raises(ValueError):
        tavlen.parse_port(port)


# Integers outside their C type raise, and nothing is called: ctypes alone
# passes the low 32 bits (2**32 + 10 printed 10 labels, -1 as a uint32_t
# becomes 4294967295).
@pytest.mark.parametrize("call, args, argument, raised", [
    ("LBL_PrintLabel", (2 ** 32 + 10, 1), 1, OverflowError),
    ("LBL_PrintLabel", (1, -2 ** 31 - 1), 2, OverflowError),
    ("LBL_SetDarkness", (2 ** 31,), 1, OverflowError),
    ("LBL_CutPage", (-1,), 1, OverflowError),
    ("LBL_CutPageEx", (2 ** 32,), 1, OverflowError),
    ("LBL_SetDirection", (0x10000 + ord("N"),), 1, OverflowError),
    ("LBL_DrawText", (0, 0, 0, 3, 2 ** 40, 1, "N", "x"), 5, OverflowError),
    ("LBL_SetDarkness", (1.5,), 1, TypeError),
    ("LBL_DrawText", (0, 0, 0, 3, 1, 1, "N", "a\0b"), 8, ValueError),
])
def test_raw_arguments_out_of_range_raise_and_send_nothing(workdir, call, args, argument, raised):
    assert lib.OpenPort(0) == 0
    with pytest.raises(raised) as e:
        getattr(lib, call)(*args)
    assert str(e.value).startswith("%s argument %d: " % (call, argument))
    lib.ClosePort()
    assert captured(workdir) == b""


def test_the_ends_of_each_range_are_sent_as_they_are(workdir):
    assert lib.OpenPort(0) == 0
    assert lib.LBL_SetCoordinateOrigin(-2 ** 31, 2 ** 31 - 1) == 0
    assert lib.LBL_SetDirection(0xFFFF) == 0
    assert lib.LBL_SetDarkness(True) == 0
    assert lib.LBL_SetRFIDLabelRetryCount(-5) == 0
    lib.ClosePort()
    assert captured(workdir) == b"R-2147483648,2147483647\r\nZ\xff\r\nH1\r\nRR-5\r\n"


def test_printer_methods_raise_for_integers_out_of_range(workdir):
    with tavlen.open("file") as p:
        with pytest.raises(OverflowError):
            p.print(copies=2 ** 32 + 10)
        with pytest.raises(OverflowError):
            p.box(0, 0, 2 ** 31, 10)
        p.print(copies=2)
    assert captured(workdir) == b"W1,2\r\n"


def test_library_version_is_the_projects_and_the_packages():
    root = os.path.dirname(os.path.dirname(os.path.dirname(HERE_DIR)))  # the source tree
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        project = re.search(r"project\(tavlen VERSION (\d+\.\d+\.\d+)", f.read()).group(1)
    with open(os.path.join(os.path.dirname(HERE_DIR), "pyproject.toml"), encoding="utf-8") as f:
        package = re.search(r'^version = "([^"]+)"', f.read(), re.M).group(1)
    assert tavlen.library_version() == project == package == tavlen.__version__
