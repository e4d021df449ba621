# The same label through the raw layer and the Pythonic layer: both must
# write exactly the bytes the printer expects.
import os
import socket
import threading

import pytest

import tavlen
from tavlen import lib

from conftest import captured, in_threads

# The label, command by command, as the printer receives it (code page 437).
EXPECTED = (
    b"N\r\n"
    b"Q400,24\r\n"
    b"q832\r\n"
    b'T40,30,0,4,1,1,N,"Gr\x81\xe1e ?"\r\n'
    b'B40,100,0,128,2,4,80,B,"0123456789"\r\n'
    b"X10,10,4,820,390\r\n"
    b"LO40,80,740,3\r\n"
    b"W1,2\r\n"
)


def test_raw_layer_writes_the_label(workdir):
    assert lib.OpenPort(0) == 0
    assert lib.LBL_ClearBuffer() == 0
    assert lib.LBL_SetLabelHeight(400, 24, 0, 0) == 0
    assert lib.LBL_SetLabelWidth(832) == 0
    assert lib.LBL_DrawText(40, 30, 0, 4, 1, 1, "N", "Grüße €") == 0
    assert lib.LBL_DrawBarcode(40, 100, 0, "128", 2, 4, 80, "B", "0123456789") == 0
    assert lib.LBL_DrawRectangle(10, 10, 4, 820, 390) == 0
    assert lib.LBL_DrawLineOr(40, 80, 740, 3) == 0
    assert lib.LBL_PrintLabel(1, 2) == 0
    lib.ClosePort()
    assert captured(workdir) == EXPECTED


def test_pythonic_layer_writes_the_same_label(workdir):
    with tavlen.open("file") as p:
        p.clear()
        p.label(height=400, gap=24, width=832)
        p.text(40, 30, "Grüße €", font=4)
        p.barcode(40, 100, "0123456789")
        p.box(10, 10, 820, 390, thickness=4)
        p.line(40, 80, 740, 3)
        p.print(copies=2)
    assert captured(workdir) == EXPECTED


def test_host_qr_symbol_is_the_same_through_both_layers(workdir):
    assert lib.OpenPort(0) == 0
    assert lib.LBL_DrawBar2D_QREx(560, 100, 0, 6, 1, 0, 8, "QR", "https://example.com/grüße") == 0
    lib.ClosePort()
    raw = captured(workdir)
    with tavlen.open("file") as p:
        p.qr(560, 100, "https://example.com/grüße", module=6, ec_level="M")
    assert captured(workdir) == raw
    assert raw.startswith(b'BK"QR"\r\nGD"QR"')
    assert raw.endswith(b'GC560,100,"QR"\r\n')


@pytest.mark.parametrize("text, sent", [
    ("Grüße", b"Gr\x81\xe1e"),
    # A character outside the Basic Multilingual Plane is one surrogate pair,
    # one character the code page lacks.
    ("a\U0001F600b", b"a?b"),
    # A lone surrogate is ill-formed UTF-16 and goes out as '?', never as a
    # crash or a cut text.
    ("x\ud800y", b"x?y"),
    ("", b""),
])
def test_text_reaches_the_printer_as_utf16(workdir, text, sent):
    with tavlen.open("file") as p:
        p.text(0, 0, text, font=1)
    assert captured(workdir) == b'T0,0,0,1,1,1,N,"' + sent + b'"\r\n'


def test_text_with_a_nul_is_refused_before_the_call(workdir):
    with tavlen.open("file") as p:
        with pytest.raises(ValueError):
            p.text(0, 0, "ab\0cd")
    assert captured(workdir) == b""


def test_send_file_sends_the_bytes_unchanged(workdir):
    payload = bytes(range(256)) * 3
    (workdir / "raw é.bin").write_bytes(payload)
    with tavlen.open("file") as p:
        p.send_file(workdir / "raw é.bin")
    assert captured(workdir) == payload


def test_lpt_port_named_by_the_environment(workdir, monkeypatch):
    device = workdir / "lpt-device"
    device.write_bytes(b"")
    monkeypatch.setenv("TAVLEN_LPT2", str(device))
    with tavlen.open("lpt2") as p:
        p.print(copies=3)
    assert device.read_bytes() == b"W1,3\r\n"


@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])
def test_tcp_peer_receives_the_label(workdir, host):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(10)
    received = bytearray()

    def peer():
        conn, _ = server.accept()
        with conn:
            conn.settimeout(10)
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                received.extend(chunk)

    thread = threading.Thread(target=peer)
    thread.start()
    try:
        with tavlen.open("tcp:%s:%d" % (host, server.getsockname()[1])) as p:
            p.clear()
            p.text(10, 10, "Grüße", font=2)
            p.print()
        # The peer sees the end of the stream only once the block closed it.
        thread.join(10)
    finally:
        server.close()
    assert not thread.is_alive()
    assert bytes(received) == b'N\r\nT10,10,0,2,1,1,N,"Gr\x81\xe1e"\r\nW1,1\r\n'


def test_send_file_reports_progress_per_piece(workdir):
    # Three pieces of the command buffer's 1,024,000 bytes.
    payload = bytes(range(251)) * 10000
    (workdir / "big.bin").write_bytes(payload)
    seen = []
    with tavlen.open("file") as p:
        p.send_file(workdir / "big.bin", progress=lambda sent, total: seen.append((sent, total)))
    total = len(payload)
    assert seen == [(0, total), (1024000, total), (2048000, total), (total, total)]
    assert captured(workdir) == payload


def test_send_file_stops_when_progress_says_so(workdir):
    payload = bytes(range(251)) * 10000
    (workdir / "big.bin").write_bytes(payload)
    with tavlen.open("file") as p:
        with pytest.raises(tavlen.TavlenError) as raised:
            p.send_file(workdir / "big.bin", progress=lambda sent, total: sent < 1024000)
    assert raised.value.call == "LBL_SendFileProgress"
    assert captured(workdir) == payload[:1024000]

    class Stop(Exception):
        pass

    def fail(sent, total):
        raise Stop()

    with tavlen.open("file") as p:
        with pytest.raises(Stop):
            p.send_file(workdir / "big.bin", progress=fail)
    assert captured(workdir) == b""


def test_usb_printers_of_an_empty_system(workdir, monkeypatch):
    empty = workdir / "usbmisc"
    empty.mkdir()
    monkeypatch.setenv("TAVLEN_USB_CLASS_DIR", str(empty))
    assert tavlen.usb_printers() == []


def usb_tree(root, vendor, product, serial):
    """A sysfs class directory with one usblp printer, lp1 (port number 2)."""
    iface = root / "devices" / "1-1" / "1-1:1.0"
    iface.mkdir(parents=True)
    device = iface.parent
    (device / "idVendor").write_text(vendor + "\n")
    (device / "idProduct").write_text(product + "\n")
    (device / "serial").write_text(serial + "\n")
    entry = root / "class" / "lp1"
    entry.mkdir(parents=True)
    (entry / "device").symlink_to(iface)
    (entry / "dev").write_text("180:1\n")
    (root / "dev").mkdir()
    (root / "dev" / "lp1").write_bytes(b"")
    return root / "class", root / "dev"


@pytest.mark.skipif(os.name == "nt", reason="a sysfs tree is Linux's")
def test_usb_printers_give_openports_verdict(workdir, monkeypatch):
    classes, nodes = usb_tree(workdir, "0bad", "0bad", "FOREIGN")
    monkeypatch.setenv("TAVLEN_USB_CLASS_DIR", str(classes))
    monkeypatch.setenv("TAVLEN_USB_DEV_DIR", str(nodes))
    [printer] = tavlen.usb_printers()
    assert (printer["serial"], printer["reason"], printer["open_port"]) == ("FOREIGN", 1, 8)
    # Admitted by TAVLEN_USB_IDS, as OpenPort admits it.
    monkeypatch.setenv("TAVLEN_USB_IDS", "0bad:0bad")
    [printer] = tavlen.usb_printers()
    assert printer["reason"] == 0
    with tavlen.open("usb:2") as p:
        p.print()
    assert (nodes / "lp1").read_bytes() == b"W1,1\r\n"
    # A malformed list is ignored by both, and named.
    monkeypatch.setenv("TAVLEN_USB_IDS", "0bad:0bad,")
    with pytest.warns(UserWarning, match="TAVLEN_USB_IDS ignored: '0bad:0bad,'"):
        [printer] = tavlen.usb_printers()
    assert printer["reason"] == 1
    with pytest.raises(tavlen.TavlenError) as raised:
        tavlen.open("usb:2")
    assert "TAVLEN_USB_IDS ignored: '0bad:0bad,'" in raised.value.text


def bmp_24(width, rows):
    """A bottom-up 24-bit BMP of the given rows (top first) of (r, g, b)."""
    import struct
    stride = (width * 3 + 3) & ~3
    pixels = b"".join(b"".join(bytes((b, g, r)) for r, g, b in row).ljust(stride, b"\0") for row in reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, len(rows), 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def test_image_is_the_binary_graphic_of_its_pixels(workdir):
    black, white = (0, 0, 0), (255, 255, 255)
    (workdir / "half.bmp").write_bytes(bmp_24(8, [[black] * 4 + [white] * 4, [white] * 4 + [black] * 4]))
    with tavlen.open("file") as p:
        p.image(10, 20, workdir / "half.bmp", mode=128)
    image = captured(workdir)
    assert lib.OpenPort(0) == 0
    assert lib.LBL_DrawBinGraphics(10, 20, 1, 2, b"\xf0\x0f") == 0
    lib.ClosePort()
    assert image == captured(workdir)
    with pytest.raises(ValueError):
        with tavlen.open("file") as p:
            p.image(0, 0, workdir / "half.bmp", mode="blurry")


def test_image_takes_a_pillow_image_from_memory(workdir):
    # Every mode Pillow has gives the dots of the same picture as a file:
    # grey, colour, 1-bit, palette with transparency, alpha.
    Image = pytest.importorskip("PIL.Image")
    base = Image.new("RGBA", (21, 9), (255, 255, 255, 255))
    for y in range(9):
        for x in range(21):
            v = (x * 37 + y * 53) % 256
            base.putpixel((x, y), (v, 255 - v, (x * y * 11) % 256, 255 if x < 15 else (x * 40) % 256))
    pictures = {
        "L": base.convert("RGB").convert("L"),
        "RGB": base.convert("RGB"),
        "RGBA": base,
        "1": base.convert("L").convert("1"),
        "LA": base.convert("LA"),
        "P": base.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=16),
        "CMYK": base.convert("RGB").convert("CMYK"),
    }
    for mode, picture in pictures.items():
        # The file: PNG keeps every mode but CMYK, which goes as RGB.
        path = workdir / ("p-%s.png" % mode)
        (picture.convert("RGB") if mode == "CMYK" else picture).save(path)
        for kwargs in ({"mode": 128}, {"mode": "floyd-steinberg", "width": 40, "rotation": 1}):
            with tavlen.open("file") as p:
                p.image(3, 4, path, **kwargs)
            from_file = captured(workdir)
            with tavlen.open("file") as p:
                p.image(3, 4, picture, **kwargs)
            assert captured(workdir) == from_file, (mode, kwargs)
    with pytest.raises(tavlen.TavlenError) as e:
        with tavlen.open("file") as p:
            p.image(0, 0, base, rotation=5)
    assert e.value.code == -4210 and e.value.call == "LBL_DrawPixels"


class _Peer:
    """A loopback printer: collects what one connection sends until it ends."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.server.settimeout(10)
        self.received = bytearray()
        self.thread = threading.Thread(target=self._run)
        self.thread.start()

    @property
    def port(self):
        return "tcp:127.0.0.1:%d" % self.server.getsockname()[1]

    def _run(self):
        conn, _ = self.server.accept()
        with conn:
            conn.settimeout(10)
            while chunk := conn.recv(4096):
                self.received.extend(chunk)

    def finish(self):
        self.thread.join(10)
        self.server.close()
        assert not self.thread.is_alive()
        return bytes(self.received)


def test_printers_open_at_once_each_get_their_own_labels_from_their_threads(workdir):
    peers = [_Peer(), _Peer()]
    printers = [tavlen.open(peer.port) for peer in peers]
    # A refusal on one printer is its own: the other's stored code stays.
    with pytest.raises(tavlen.TavlenError) as raised:
        printers[0].print(copies=0)
    assert raised.value.code == -2011

    def run(index):
        for n in range(300):
            printers[index].text(0, 0, "p%d-%d" % (index, n), font=1)

    in_threads(run, 2)
    assert printers[1].call("LBL_GetErrState") == 0
    with pytest.raises(tavlen.TavlenError) as stored:
        printers[0].call("LBL_GetErrState")
    assert stored.value.code == -2011
    for p in printers:
        p.close()
    for i, peer in enumerate(peers):
        assert peer.finish() == b"".join(b'T0,0,0,1,1,1,N,"p%d-%d"\r\n' % (i, n) for n in range(300))
    # The raw layer's default context had no part in it.
    assert lib.OpenPort(0) == 0
    lib.ClosePort()
