# What makes the package feel like Python: ports that are files or memory,
# pictures given any way, TrueType text, status and tag reads, previews
# drawn by the virtual printer, type hints, docstrings, the version and
# `python -m tavlen`.
import inspect
import io
import os
import re
import socket
import subprocess
import sys
import threading

import pytest

import tavlen
from tavlen import lib

from conftest import captured, in_threads

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(os.path.dirname(HERE), "src", "tavlen")


def compose(p):
    """A label with something of every kind the virtual printer draws dot
    for dot (a box's place, a host QR symbol, a picture) beside printer text."""
    p.clear()
    p.label(width=400, height=240, gap=24)
    p.box(10, 10, 390, 230, thickness=3)
    p.text(20, 20, "Grüße", font=2)
    p.qr(250, 40, "https://example.com/label", module=4)
    p.line(20, 200, 200, 6)


# ---- Ports: a file of the caller's, and memory -------------------------------

def test_file_and_memory_printers_receive_what_the_capture_file_gets(workdir):
    with tavlen.open("file") as p:
        compose(p)
        p.print(copies=2)
    expected = captured(workdir)
    os.remove("PBuffi.txt")
    (workdir / "Spool").mkdir()
    with tavlen.open("file:Spool/Label 1.prn") as p:
        compose(p)
        p.print(copies=2)
    assert (workdir / "Spool" / "Label 1.prn").read_bytes() == expected
    with tavlen.open("memory") as p:
        compose(p)
        assert p.output == expected[:len(p.output)]
        p.print(copies=2)
        assert p.output == expected
    # The bytes stay after the connection closed; nothing was left on disk.
    assert p.closed and p.output == expected
    assert not os.path.exists("PBuffi.txt")
    with tavlen.open("file") as other:
        with pytest.raises(ValueError):
            other.output


def test_memory_printers_at_once_each_keep_their_own(workdir):
    printers = [tavlen.open("memory") for _ in range(3)]

    def run(i):
        for n in range(100):
            printers[i].text(0, 0, "p%d-%d" % (i, n), font=1)

    in_threads(run, 3)
    for i, p in enumerate(printers):
        p.close()
        assert p.output == b"".join(b'T0,0,0,1,1,1,N,"p%d-%d"\r\n' % (i, n) for n in range(100))


def test_a_file_that_cannot_be_made_raises_with_its_path(workdir):
    with pytest.raises(tavlen.TavlenError) as raised:
        tavlen.open("file:missing/label.prn")
    assert (raised.value.code, raised.value.call) == (-1001, "LBL_OpenFile")
    assert "missing/label.prn" in raised.value.text


# ---- Pictures: paths, bytes, file objects and Pillow images ------------------

def test_a_picture_gives_the_same_dots_however_it_is_given(workdir):
    Image = pytest.importorskip("PIL.Image")
    picture = Image.new("RGB", (37, 23), "white")
    for y in range(23):
        for x in range(37):
            v = (x * 29 + y * 41) % 256
            picture.putpixel((x, y), (v, 255 - v, (x * y) % 256))
    sent = {}
    for kind in ("png", "jpeg", "gif", "tiff", "bmp"):
        path = workdir / ("picture." + kind)
        picture.save(path, format=kind.upper())
        data = path.read_bytes()
        with path.open("rb") as opened:
            ways = {"path": path, "str": str(path), "bytes": data, "bytearray": bytearray(data),
                    "memoryview": memoryview(data), "BytesIO": io.BytesIO(data), "file": opened}
            for way, given in ways.items():
                with tavlen.open("memory") as p:
                    p.image(3, 4, given, width=60, rotation=1, mode="floyd-steinberg")
                sent[(kind, way)] = p.output
        assert len({sent[(kind, way)] for way in ways}) == 1, kind
        assert tavlen.image_size(path) == tavlen.image_size(data) == (37, 23)
    # A lossless picture's file and the Pillow image itself, from memory.
    with tavlen.open("memory") as p:
        p.image(3, 4, picture, width=60, rotation=1, mode="floyd-steinberg")
    assert p.output == sent[("png", "path")]
    with pytest.raises(TypeError):
        with tavlen.open("memory") as p:
            p.image(0, 0, io.StringIO("not bytes"))
    with pytest.raises(tavlen.TavlenError) as raised:
        tavlen.image_size(b"not a picture" * 10)
    assert raised.value.code == -4205


# ---- TrueType text ------------------------------------------------------------

def test_truetype_text_is_the_raw_call_with_a_name_for_each_text_of_a_label(workdir):
    with tavlen.open("memory") as p:
        p.clear()
        p.truetype(10, 20, "Grüße", height=-30, weight=700)
        p.truetype(10, 80, "\u0645\u0631\u062d\u0628\u0627", font="DejaVu Sans", italic=True, orientation=2)
        p.clear()
        p.truetype(5, 5, "again", name="OWN")
        p.truetype(5, 50, "and again")
    assert lib.OpenPort(0) == 0
    lib.LBL_ClearBuffer()
    lib.LBL_DrawTextTrueTypeW(10, 20, -30, 0, "DejaVu Sans", 1, 700, 0, 0, 0, "TT1", "Grüße")
    lib.LBL_DrawTextTrueTypeW(10, 80, 40, 0, "DejaVu Sans", 2, 400, 1, 0, 0, "TT2",
                              "\u0645\u0631\u062d\u0628\u0627")
    lib.LBL_ClearBuffer()
    lib.LBL_DrawTextTrueTypeW(5, 5, 40, 0, "DejaVu Sans", 1, 400, 0, 0, 0, "OWN", "again")
    lib.LBL_DrawTextTrueTypeW(5, 50, 40, 0, "DejaVu Sans", 1, 400, 0, 0, 0, "TT1", "and again")
    lib.ClosePort()
    assert p.output == captured(workdir)
    with tavlen.open("memory") as p:
        with pytest.raises(OverflowError):
            p.truetype(0, 0, "x", height=2 ** 31)
        with pytest.raises(tavlen.TavlenError) as raised:
            p.truetype(0, 0, "x", orientation=9)
    assert raised.value.call == "LBL_DrawTextTrueTypeW"
    assert p.output == b""


# ---- Status and tags -------------------------------------------------------------

class _Peer:
    """A loopback printer: each connection in turn gets what `answer`
    returns for its bytes so far; what every connection sent is kept."""

    def __init__(self, answer=lambda data: None):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.server.settimeout(0.1)
        self.answer = answer
        self.connections = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return "tcp:127.0.0.1:%d" % self.server.getsockname()[1]

    def _run(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.server.accept()
            except socket.timeout:
                continue
            received = bytearray()
            self.connections.append(received)
            with conn:
                conn.settimeout(10)
                while chunk := conn.recv(4096):
                    received.extend(chunk)
                    reply = self.answer(bytes(received))
                    if reply:
                        conn.sendall(reply)

    def finish(self, connections):
        """What each connection sent, once `connections` of them ended."""
        for _ in range(200):
            if len(self.connections) >= connections:
                break
            threading.Event().wait(0.05)
        self.stop.set()
        self.thread.join(10)
        self.server.close()
        return [bytes(c) for c in self.connections]


def test_a_tag_read_over_the_network_then_the_label_goes_on(workdir):
    peer = _Peer(lambda data: b"E2003412\0" if data.startswith(b"RR") and data.endswith(b"\r\n") else None)
    with tavlen.open(peer.port) as p:
        p.text(0, 0, "before", font=1)
        assert p.read_tag(1, 2, 3) == "E2003412"
        p.text(0, 0, "after", font=1)
        with pytest.raises(ValueError):
            p.status()
    first, read, again = peer.finish(3)
    assert first == b'T0,0,0,1,1,1,N,"before"\r\n'
    assert read == b"RR1,2,2,3\r\n"
    assert again == b'T0,0,0,1,1,1,N,"after"\r\n'


def test_status_and_tag_on_a_serial_line(workdir, monkeypatch):
    master, slave = os.openpty()
    monkeypatch.setenv("TAVLEN_COM1", os.ttyname(slave))
    heard = bytearray()

    def printer():
        # Answers the status request and the tag read as a printer does.
        while len(heard) < 64:
            chunk = os.read(master, 64)
            heard.extend(chunk)
            if heard.endswith(b"^ee\r\n"):
                os.write(master, b"07\r\n")
            elif heard.endswith(b"RR4,0,5,6\r\n"):
                os.write(master, b"TAG-1\0")
            elif heard.endswith(b"W1,1\r\n"):
                return

    thread = threading.Thread(target=printer, daemon=True)
    thread.start()
    try:
        with tavlen.open("com1:19200") as p:
            assert p.status(wait=50) == 7
            assert p.read_tag(4, 5, 6, wait=50) == "TAG-1"
            p.print()
        thread.join(10)
    finally:
        os.close(master)
        os.close(slave)
    assert bytes(heard).endswith(b"W1,1\r\n")


@pytest.mark.parametrize("port", ["memory", "file"])
def test_a_file_has_no_printer_to_ask(workdir, port):
    with tavlen.open(port) as p:
        with pytest.raises(ValueError):
            p.status()
        with pytest.raises(ValueError):
            p.read_tag(1, 2, 3)
        p.print()
        assert not p.closed


# ---- Previews ------------------------------------------------------------------

def dark(image):
    """The dark dots of a mode "1" picture."""
    px = image.load()
    return {(x, y) for y in range(image.size[1]) for x in range(image.size[0]) if px[x, y] == 0}


def test_preview_draws_the_label_as_it_stands_from_bytes_or_from_the_calls(workdir):
    pytest.importorskip("PIL.Image")
    Image = pytest.importorskip("PIL.Image")
    logo = Image.new("L", (40, 30), 255)
    for x in range(40):
        logo.putpixel((x, 15), 0)
    with tavlen.open("memory") as memory:
        compose(memory)
        memory.image(300, 180, logo, mode=128)
        drawn = memory.preview()
        sent_before = memory.output
        memory.print()
        # After a print the image buffer still holds the label.
        assert dark(memory.preview()) == dark(drawn)
    assert memory.output.startswith(sent_before)
    assert drawn.size == (400, 240) and drawn.mode == "1"
    # The box's lines are where box() put them, dot for dot, and so is the
    # picture's line.
    box = dark(drawn)
    assert all((x, 10) in box and (x, 229) in box for x in range(10, 390))
    assert all((10, y) in box and (389, y) in box for y in range(10, 230))
    assert all((300 + x, 180 + 15) in box for x in range(40))
    # A network printer keeps no copy of its bytes: its preview is made from
    # its calls since the last clear(), with the label set up before it.
    peer = _Peer()
    with tavlen.open(peer.port) as network:
        network.label(width=400, height=240, gap=24)
        network.clear()
        network.text(0, 0, "gone after the clear", font=1)
        compose(network)
        network.image(300, 180, io.BytesIO(_png(logo)), mode=128)
        assert dark(network.preview()) == box
        network.clear()
        empty = network.preview()
    assert empty.size == (400, 240) and dark(empty) == set()
    assert b"W1,1\r\n" not in peer.finish(1)[0], "a preview sends nothing"


def _png(image):
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


def test_preview_stream_draws_every_label(workdir):
    pytest.importorskip("PIL.Image")
    with tavlen.open("memory") as p:
        for n in range(3):
            p.clear()
            p.label(width=200 + 100 * n, height=100)
            # A bar of (n + 1) x 8 dots wide, 10 high, as a binary graphic.
            p.call("LBL_DrawBinGraphics", 0, 0, n + 1, 10, b"\xff" * ((n + 1) * 10))
            p.print()
    labels = tavlen.preview_stream(p.output)
    assert [image.size for image in labels] == [(200, 100), (300, 100), (400, 100)]
    assert [len(dark(image)) for image in labels] == [80, 160, 240]
    with pytest.raises(tavlen.PreviewError):
        tavlen.preview_stream(b"\x1b" * 10, tool=sys.executable)


# ---- The package as Python sees it -------------------------------------------------

def public_api():
    for name in tavlen.__all__:
        thing = getattr(tavlen, name)
        yield "tavlen." + name, thing
        if inspect.isclass(thing):
            for attribute, member in vars(thing).items():
                if attribute.startswith("_"):
                    continue
                if isinstance(member, property):
                    yield "tavlen.%s.%s" % (name, attribute), member.fget
                elif callable(member):
                    yield "tavlen.%s.%s" % (name, attribute), member


def test_every_public_function_and_method_has_a_docstring_and_type_hints():
    for name, thing in public_api():
        assert inspect.getdoc(thing), name + " has no docstring"
        if inspect.isfunction(thing) and not name.endswith("__init__"):
            hints = inspect.signature(thing)
            assert hints.return_annotation is not inspect.Signature.empty, name + " has no return type"
            for parameter in hints.parameters.values():
                if parameter.name not in ("self", "args"):
                    assert parameter.annotation is not inspect.Parameter.empty, "%s(%s)" % (name, parameter.name)
    assert os.path.isfile(os.path.join(PACKAGE, "py.typed"))


def mypy(tmp_path, *args):
    r = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull, *args],
                       capture_output=True, text=True, cwd=tmp_path, env=dict(os.environ, MYPYPATH=os.path.dirname(PACKAGE)),
                       timeout=300)
    return r.returncode, r.stdout


def test_a_type_checker_reads_the_hints(tmp_path):
    pytest.importorskip("mypy")
    code, said = mypy(tmp_path, "-p", "tavlen")
    assert code == 0, said
    (tmp_path / "use.py").write_text(
        "import tavlen\n"
        "with tavlen.open('memory') as p:\n"
        "    p.text(10, 20, 'x', font=2)\n"
        "    p.image(0, 0, b'...', width=100)\n"
        "    sent: bytes = p.output\n"
        "    tag: int = p.read_tag(1, 2, 3)\n"
        "    p.print(copies='2')\n"
        "    p.truetype(0, 0, 42)\n")
    code, said = mypy(tmp_path, "use.py")
    errors = sorted(int(m.group(1)) for m in re.finditer(r"^use\.py:(\d+): error", said, re.M))
    assert errors == [6, 7, 8], said


def run_module(args, **env):
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(PACKAGE), **env)
    return subprocess.run([sys.executable, "-m", "tavlen"] + args, capture_output=True, text=True, env=environment,
                          timeout=120)


def test_python_m_tavlen_runs_the_tools_jobs(workdir):
    r = run_module(["demo", "--port", "file:demo.prn"], TAVLEN_OEMCP="437")
    assert r.returncode == 0, r.stderr
    assert (workdir / "demo.prn").stat().st_size > 1000
    r = run_module(["inspect", "demo.prn", "--strict"])
    assert r.returncode == 0 and "W 1,1" in r.stdout
    r = run_module(["frob"])
    assert r.returncode == 2 and "frob" in r.stderr
    r = run_module([])
    assert r.returncode == 2 and "print FILE..." in r.stdout
    r = run_module(["--help"])
    assert r.returncode == 0 and "python -m tavlen JOB" in r.stdout
    r = run_module(["version"], TAVLEN_TOOL=str(workdir / "no-tool"))
    assert r.returncode == 2 and "no-tool" in r.stderr
