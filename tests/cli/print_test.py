"""tavlen print, run as a process: pictures of every kind and PDF pages made
here (Pillow, Cairo), printed to a file, then drawn by the virtual printer
(tavlen inspect) and compared with where the test expects each picture: its
size, place, turn and cut computed here from the label and the picture.
A 4 x 6 in shipping label in PDF, with vector and raster codes, must read
back with zxing-cpp.

    TAVLEN_TOOL=build/bin/tavlen /usr/bin/python3 -m pytest tests/cli/print_test.py
"""
import json
import os
import re
import shutil
import subprocess
import sys
from fractions import Fraction

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from zxing_codes import zxing  # noqa: E402

TOOL = os.path.abspath(os.environ.get("TAVLEN_TOOL", ""))
if not os.path.isfile(TOOL):
    pytest.skip("set TAVLEN_TOOL to the built tavlen", allow_module_level=True)

Image = pytest.importorskip("PIL.Image")
cairo = pytest.importorskip("cairo")

QR_TEXT = "https://example.com/track/1Z999AA10123456784"
BAR_TEXT = "1Z999AA10123456784"
RASTER_TEXT = "420 10115"


def run(cwd, *args):
    return subprocess.run([TOOL] + [str(a) for a in args], cwd=cwd, capture_output=True, text=True, timeout=120)


def printed(tmp_path, *args):
    """Prints with the tool into a file, and the labels the virtual printer
    draws of it: (label JSON, picture without the files' margin)."""
    out = tmp_path / "out.prn"
    r = run(tmp_path, "print", *args, "--port", "file:%s" % out)
    assert r.returncode == 0, r.stderr
    pictures = tmp_path / "labels"
    r = run(tmp_path, "inspect", out, "--png-dir", pictures, "--json", "--strict")
    assert r.returncode == 0, r.stderr
    labels = []
    for line in r.stdout.splitlines():
        event = json.loads(line)
        if "label" in event and event.get("png"):
            png = pictures / event["png"]
            label = json.loads(png.with_suffix(".json").read_text())
            with Image.open(png) as drawn:
                w, h = label["picture"]
                left, top = (drawn.width - w) // 2, (drawn.height - h) // 2
                labels.append((label, drawn.convert("L").crop((left, top, left + w, top + h))))
    for f in pictures.iterdir():
        f.unlink()
    return labels


def dark_box(image):
    """The smallest box (x0, y0, x1, y1), ends excluded, holding every dark dot."""
    box = image.point(lambda v: 255 if v < 128 else 0).getbbox()
    assert box is not None, "nothing is drawn"
    return box


def is_dark(image, x, y):
    return image.getpixel((x, y)) < 128


# ---- What the test expects ---------------------------------------------------------

def label_dots(size, dpi):
    """A size like "4x6in" or "100x150mm" in dots at dpi, each side rounded."""
    m = re.fullmatch(r"([0-9.]+)x([0-9.]+)(in|mm)", size)
    per = Fraction(dpi) if m.group(3) == "in" else Fraction(dpi) / Fraction("25.4")
    return tuple(int(Fraction(m.group(i)) * per + Fraction(1, 2)) for i in (1, 2))


def expected_place(picture, label, scaling, turn, actual):
    """Where a picture of picture = (w, h) units lands on a label of label =
    (w, h) dots: turned `turn` degrees clockwise ("auto": a quarter turn
    when one is wide and the other tall), then as large as fits ("fit"), as
    small as covers ("fill") or `actual` dots a unit ("actual"), centred.
    Returns (turn, (x, y, w, h)) with the place possibly off the label."""
    pw, ph = picture
    lw, lh = label
    if turn == "auto":
        turn = 90 if pw != ph and lw != lh and (pw > ph) != (lw > lh) else 0
    if turn in (90, 270):
        pw, ph = ph, pw
    if scaling == "actual":
        scale = Fraction(actual)
    else:
        pick = min if scaling == "fit" else max
        scale = pick(Fraction(lw, pw), Fraction(lh, ph))
    w, h = round(pw * scale), round(ph * scale)
    return turn, ((lw - w) // 2 if lw >= w else -((w - lw) // 2), (lh - h) // 2 if lh >= h else -((h - lh) // 2), w, h)


def on_label(place, label):
    x, y, w, h = place
    return max(0, x), max(0, y), min(label[0], x + w), min(label[1], y + h)


def near(a, b, tolerance=1):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


# The marked corner: the pictures are black with a white notch in their top
# left quarter; a turn moves it clockwise round the corners.
CORNER_AFTER = {0: "top-left", 90: "top-right", 180: "bottom-right", 270: "bottom-left"}


def notch_corner(image, box):
    """Which corner of the drawn box is white: the notch's."""
    x0, y0, x1, y1 = box
    corners = {"top-left": (x0 + 1, y0 + 1), "top-right": (x1 - 2, y0 + 1), "bottom-right": (x1 - 2, y1 - 2),
               "bottom-left": (x0 + 1, y1 - 2)}
    white = [name for name, (x, y) in corners.items() if not is_dark(image, x, y)]
    assert len(white) == 1, white
    return white[0]


def notched(size):
    w, h = size
    picture = Image.new("L", size, 0)
    picture.paste(255, (0, 0, w // 4, h // 4))
    return picture


# ---- Pictures ---------------------------------------------------------------------

PICTURE_CASES = [
    # kind, picture size, label, dpi, scaling, turn
    ("PNG", (300, 180), "4x6in", 203, "fit", "auto"),         # wide on tall: a quarter turn
    ("JPEG", (100, 400), "4x6in", 203, "fit", "auto"),        # tall on tall: as it is, height-bound
    ("GIF", (120, 100), "2.25x1.25in", 300, "fill", "auto"),  # covers, cut above and below
    ("TIFF", (150, 100), "100x150mm", 203, "actual", "auto"),  # a pixel a dot, turned
    ("BMP", (64, 48), "50x30mm", 600, "fit", 180),
    ("PNG", (200, 100), "1x0.8in", 203, "actual", 270),       # larger than the label: cut
    ("BMP", (30, 90), "2x1in", 300, "fill", 90),
]


@pytest.mark.parametrize("kind, size, label, dpi, scaling, turn", PICTURE_CASES)
def test_a_picture_is_turned_scaled_and_placed_as_expected(tmp_path, kind, size, label, dpi, scaling, turn):
    path = tmp_path / ("picture." + kind.lower())
    notched(size).convert("RGB" if kind == "JPEG" else "L").save(path, format=kind)
    flags = {"fit": [], "fill": ["--fill"], "actual": ["--actual"]}[scaling]
    (drawn_label, image), = printed(tmp_path, path, "--size", label, "--dpi", dpi, "--rotate", turn, "--mode", 128,
                                     *flags)
    dots = label_dots(label, dpi)
    assert (drawn_label["width"], drawn_label["height"]) == dots
    assert image.size == dots
    want_turn, place = expected_place(size, dots, scaling, turn, 1)
    box = dark_box(image)
    assert near(box, on_label(place, dots)), (box, place)
    assert notch_corner(image, box) == CORNER_AFTER[want_turn]


def test_the_default_mode_dithers_and_several_files_are_labels_in_order(tmp_path):
    grey = Image.new("L", (80, 80), 128)
    grey.save(tmp_path / "grey.png")
    notched((80, 40)).save(tmp_path / "wide.png")
    labels = printed(tmp_path, "grey.png", "wide.png", "--size", "2x2in", "--copies", 3)
    assert len(labels) == 2
    assert all(label["copies"] == 3 for label, _ in labels)
    # Mid grey, dithered: about half the dots of the covered square.
    image = labels[0][1]
    dark = sum(1 for v in image.getdata() if v < 128)
    assert 0.45 * 406 * 406 < dark < 0.55 * 406 * 406
    assert near(dark_box(labels[1][1]), on_label(expected_place((80, 40), (406, 406), "fit", "auto", 1)[1],
                                                 (406, 406)))


# ---- PDF pages ---------------------------------------------------------------------

def pdf(path, pages):
    """A PDF with a page for each (width, height) in points: black, with a
    white notch in its top left quarter, and a black bar whose length (in
    tenths of the page's width) is the page's number."""
    surface = cairo.PDFSurface(str(path), *pages[0])
    c = cairo.Context(surface)
    for number, (w, h) in enumerate(pages, 1):
        surface.set_size(w, h)
        c.set_source_rgb(0, 0, 0)
        c.rectangle(0, 0, w, h)
        c.fill()
        c.set_source_rgb(1, 1, 1)
        c.rectangle(0, 0, w / 4, h / 4)
        c.fill()
        c.rectangle(w / 2, h / 2, w / 2, h / 4)  # a white band below the middle
        c.fill()
        c.set_source_rgb(0, 0, 0)
        c.rectangle(w / 2, h / 2 + h / 16, w / 2 * number / 10, h / 16)
        c.fill()
        c.show_page()
    surface.finish()


PDF_CASES = [
    # page in points, label, dpi, scaling, turn
    ((432, 288), "4x6in", 203, "fit", "auto"),     # a 6 x 4 in page, turned to the 4 x 6 in label: the whole label
    ((216, 216), "4x6in", 203, "fit", "auto"),     # a square, centred
    ((144, 72), "4x6in", 300, "actual", "auto"),   # 2 x 1 in at its own size, turned
    ((300, 500), "3x3in", 203, "fill", 0),         # covers, cut above and below
]


@pytest.mark.parametrize("page, label, dpi, scaling, turn", PDF_CASES)
def test_a_pdf_page_is_rendered_at_its_size_on_the_label(tmp_path, page, label, dpi, scaling, turn):
    pdf(tmp_path / "page.pdf", [page])
    flags = {"fit": [], "fill": ["--fill"], "actual": ["--actual"]}[scaling]
    (drawn_label, image), = printed(tmp_path, "page.pdf", "--size", label, "--dpi", dpi, "--rotate", turn, *flags)
    dots = label_dots(label, dpi)
    assert image.size == dots
    want_turn, place = expected_place(page, dots, scaling, turn, Fraction(dpi, 72))
    box = dark_box(image)
    assert near(box, on_label(place, dots)), (box, place)
    assert notch_corner(image, box) == CORNER_AFTER[want_turn]


def test_a_page_turned_by_its_own_rotate_is_printed_as_it_is_shown(tmp_path):
    # A 4 x 6 in page that says /Rotate 90 shows as 6 x 4 in: it fills a
    # 6 x 4 in label unturned, its top left corner turned to the top right.
    pdf(tmp_path / "page.pdf", [(288, 432)])
    data = (tmp_path / "page.pdf").read_bytes()
    at = data.index(b"/Type /Page ")
    (tmp_path / "turned.pdf").write_bytes(data[:at] + b"/Rotate 90 " + data[at:])
    (_, image), = printed(tmp_path, "turned.pdf", "--size", "6x4in")
    assert dark_box(image) == (0, 0, 1218, 812)
    assert notch_corner(image, (0, 0, 1218, 812)) == "top-right"


def test_pages_are_picked_in_the_order_given(tmp_path):
    pdf(tmp_path / "three.pdf", [(288, 432)] * 3)
    labels = printed(tmp_path, "three.pdf", "--pages", "3,1-2")

    def number(image):
        # The bar's length in tenths of the half page it starts in.
        y = 1218 // 2 + 1218 // 16 + 1218 // 32
        length = sum(1 for x in range(406, 812) if is_dark(image, x, y))
        return round(length / (406 / 10))

    assert [number(image) for _, image in labels] == [3, 1, 2]
    assert len(printed(tmp_path, "three.pdf", "--pages", "2-")) == 2


def shipping_label(path, width=288, height=432):
    """A 4 x 6 in shipping label: text, a QR code and a Code 128 barcode drawn
    as vectors (their modules from zxing-cpp's writer), and a second Code 128
    barcode as a picture in the page."""
    work = os.path.dirname(str(path))

    def written(fmt, text, name, *options):
        target = os.path.join(work, name)
        subprocess.run(["/usr/bin/ZXingWriter", *options, fmt, text, target], check=True)
        return Image.open(target).convert("L")

    qr = written("QRCode", QR_TEXT, "qr.png", "-margin", "0", "-size", "400x400")
    # The QR symbol's module: the finder pattern's first row is 7 modules.
    left, top, right, _ = dark_box(qr)
    run_length = next(x for x in range(left, right) if qr.getpixel((x, top)) > 127) - left
    module = run_length / 7
    modules = round((right - left) / module)
    bar = written("Code128", BAR_TEXT, "bar.png", "-margin", "0", "-size", "600x60")
    bar_left, _, bar_right, _ = dark_box(bar)
    row = [bar.getpixel((x, bar.height // 2)) < 128 for x in range(bar_left, bar_right)]
    raster = written("Code128", RASTER_TEXT, "raster.png", "-margin", "10", "-size", "300x80")

    surface = cairo.PDFSurface(str(path), width, height)
    c = cairo.Context(surface)
    c.set_source_rgb(0, 0, 0)
    c.select_font_face("DejaVu Sans")
    c.set_font_size(16)
    c.move_to(20, 30)
    c.show_text("TAVLEN shipment 0042")
    c.set_font_size(10)
    c.move_to(20, 48)
    c.show_text("Grüße aus dem Lager, Gate 7")
    # QR: 3 pt modules from (60, 70).
    for my in range(modules):
        for mx in range(modules):
            x, y = left + int((mx + 0.5) * module), top + int((my + 0.5) * module)
            if qr.getpixel((x, y)) < 128:
                c.rectangle(60 + mx * 3, 70 + my * 3, 3, 3)
    c.fill()
    # Code 128: the writer's bars scaled to 240 pt.
    scale = 240 / len(row)
    x = 0
    while x < len(row):
        if row[x]:
            start = x
            while x < len(row) and row[x]:
                x += 1
            c.rectangle(24 + start * scale, 250, (x - start) * scale, 60)
        else:
            x += 1
    c.fill()
    # The raster barcode, its pixels drawn as they are.
    png = os.path.join(work, "raster.png")
    picture = cairo.ImageSurface.create_from_png(png)
    c.save()
    c.translate(44, 340)
    c.scale(200 / picture.get_width(), 55 / picture.get_height())
    c.set_source_surface(picture, 0, 0)
    c.get_source().set_filter(cairo.FILTER_NEAREST)
    c.paint()
    c.restore()
    surface.finish()


@pytest.mark.parametrize("label, dpi", [("4x6in", 203), ("4x6in", 300), ("6x4in", 203)])
def test_a_shipping_label_reads_back(tmp_path, label, dpi):
    shipping_label(tmp_path / "ship.pdf")
    (drawn_label, image), = printed(tmp_path, "ship.pdf", "--size", label, "--dpi", dpi)
    assert image.size == label_dots(label, dpi)
    image.save(tmp_path / "label.png")
    assert zxing(tmp_path / "label.png") == sorted([("QRCode", QR_TEXT), ("Code128", BAR_TEXT),
                                                   ("Code128", RASTER_TEXT)])
    if label == "4x6in":
        # The vector bars are drawn without smoothing and thresholded, not
        # dithered: each column across them is all dark or all white, so
        # every bar keeps one width from its top to its bottom.
        scale = image.width / 288
        for x in range(int(26 * scale), int(262 * scale)):
            column = {is_dark(image, x, y) for y in range(int(252 * scale), int(308 * scale))}
            assert len(column) == 1, "column %d of the bars is dithered" % x


# ---- Refusals ----------------------------------------------------------------------

def test_refusals_send_nothing(tmp_path):
    notched((40, 40)).save(tmp_path / "good.png")
    (tmp_path / "notes.png").write_text("not a picture\n" * 20)
    (tmp_path / "broken.pdf").write_bytes(b"%PDF-1.4\n" + b"\0garbage" * 50)
    pdf(tmp_path / "one.pdf", [(288, 432)])
    cases = [
        (["good.png", "missing.png"], 1, ["LBL_GetImageSize", "-4204", "missing.png"]),
        (["notes.png"], 1, ["-4205", "notes.png"]),
        (["good.png", "broken.pdf"], 1, ["broken.pdf"]),
        (["one.pdf", "--pages", "2"], 1, ["one.pdf has 1 page", "page 2"]),
        (["good.png", "--size", "4x6"], 2, ["--size"]),
        (["good.png", "--dpi", "250"], 2, ["--dpi"]),
        (["good.png", "--gap", "2in"], 2, ["--gap", "240"]),
        (["good.png", "--size", "400x1in"], 2, ["65535"]),
        (["good.png", "--fit", "--fill"], 2, ["--fill"]),
        (["good.png", "--pages", "0"], 2, ["--pages"]),
        (["good.png", "--rotate", "45"], 2, ["--rotate"]),
    ]
    for args, code, messages in cases:
        out = tmp_path / "out.prn"
        r = run(tmp_path, "print", *args, "--port", "file:%s" % out)
        assert r.returncode == code, (args, r.stderr)
        for m in messages:
            assert m in r.stderr, (args, r.stderr)
        assert not out.exists(), args


def test_a_tool_without_its_pdf_module_refuses_pdf_files_and_still_prints_pictures(tmp_path):
    # A copy of the tool and its library (with the library's media module)
    # in a folder of their own, where the tool's PDF module is not.
    alone = tmp_path / "alone"
    alone.mkdir()
    shutil.copy2(TOOL, alone / "tavlen")
    built = os.path.dirname(TOOL)
    shutil.copy2(os.path.join(built, "libtavlen.so.1"), alone / "libtavlen.so.1")
    shutil.copytree(os.path.join(built, "tavlen1"), alone / "tavlen1")
    # The build's tool finds its library by RUNPATH, which the variable overrides.
    env = dict(os.environ, LD_LIBRARY_PATH=str(alone))
    notched((40, 40)).save(tmp_path / "good.png")
    pdf(tmp_path / "one.pdf", [(288, 432)])
    out = tmp_path / "out.prn"
    r = subprocess.run([str(alone / "tavlen"), "print", "good.png", "one.pdf", "--port", "file:%s" % out],
                       cwd=tmp_path, capture_output=True, text=True, timeout=120, env=env)
    assert r.returncode == 1, r.stderr
    assert "one.pdf" in r.stderr and str(alone / "tavlen-tools" / "libtavlen-pdf.so") in r.stderr, r.stderr
    assert not out.exists()
    r = subprocess.run([str(alone / "tavlen"), "print", "good.png", "--port", "file:%s" % out],
                       cwd=tmp_path, capture_output=True, text=True, timeout=120, env=env)
    assert r.returncode == 0, r.stderr
    assert out.read_bytes().endswith(b"W1,1\r\n")
