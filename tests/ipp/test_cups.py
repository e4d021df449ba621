"""Through CUPS: a private cupsd (run as user lp) with driverless queues on
printers of tavlen-ipp whose devices are virtual printers. A 4x6 PDF with a
QR code and a 1D barcode goes through CUPS' own filters and arrives as one
label whose codes zxing-cpp reads; a CUPS class over four printers of the
app spreads 200 jobs over all four, each printed once."""
import os
import subprocess

import pytest

from ipp_harness import Cupsd, at_once, black, black_count, pwg_raster, wait_for, zxing

QR_TEXT = "TAVLEN-27 shipment 0042"
BAR_TEXT = "TV27-0042"


@pytest.fixture
def cupsd():
    c = Cupsd()
    yield c
    c.stop()


def shipping_label_pdf(root):
    """A 4 x 6 in PDF (Cairo): a line of text, a QR code 2.5 in wide and a
    Code 128 barcode from 24 pt to 264 pt, the codes made by zxing-cpp."""
    import cairo
    qr, bar = os.path.join(root, "qr.png"), os.path.join(root, "bar.png")
    subprocess.run(["/usr/bin/ZXingWriter", "-margin", "0", "QRCode", QR_TEXT, qr], check=True)
    subprocess.run(["/usr/bin/ZXingWriter", "-margin", "0", "-size", "400x80", "Code128", BAR_TEXT, bar], check=True)
    path = os.path.join(root, "label.pdf")
    surface = cairo.PDFSurface(path, 288, 432)
    c = cairo.Context(surface)

    def put(png, x, y, w, h):
        img = cairo.ImageSurface.create_from_png(png)
        c.save()
        c.translate(x, y)
        c.scale(w / img.get_width(), h / img.get_height())
        c.set_source_surface(img, 0, 0)
        c.get_source().set_filter(cairo.FILTER_NEAREST)
        c.paint()
        c.restore()

    c.set_source_rgb(0, 0, 0)
    c.select_font_face("DejaVu Sans")
    c.set_font_size(18)
    c.move_to(30, 40)
    c.show_text("TAVLEN shipment 0042")
    put(qr, 54, 70, 180, 180)
    put(bar, 24, 290, 240, 70)
    surface.finish()
    return path


def poppler_dots(pdf, root):
    """The PDF's black dots at 203 dpi as Poppler renders it."""
    from PIL import Image
    subprocess.run(["pdftoppm", "-r", "203", "-gray", "-png", "-singlefile", pdf, os.path.join(root, "poppler")],
                   check=True)
    img = Image.open(os.path.join(root, "poppler.png")).convert("L")
    px = img.load()
    return {(x, y) for y in range(img.size[1]) for x in range(img.size[0]) if px[x, y] < 128}


def box(dots):
    xs, ys = [x for x, _ in dots], [y for _, y in dots]
    return min(xs), min(ys), max(xs), max(ys)


def abs_box_difference(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def test_a_pdf_printed_with_lp_arrives_as_one_label_whose_codes_read_back(root, procs, cupsd):
    serve = procs.serve(root)
    app = procs.app(root)
    app.add("shipping", serve.uri)
    cupsd.queue("label", "ipp://127.0.0.1:%d/ipp/print/shipping" % app.port)
    pdf = shipping_label_pdf(root)
    cupsd.run("lp", "-d", "label", pdf)
    label = serve.wait_labels(1, timeout=120)[0]
    wait_for("the CUPS job to end", lambda: cupsd.run("lpstat", "-o", "label").stdout.strip() == "", 60)
    assert len(serve.labels()) == 1
    # The queue's default size is the printer's 4 x 6 in label, and the
    # page arrives at its own size and place on it (not shrunk from another
    # size): where Poppler draws the same PDF at 203 dpi, within 3 dots.
    assert (label["width"], label["height"]) == (812, 1218)
    assert abs_box_difference(box(black(serve.png(label))), box(poppler_dots(pdf, root))) <= 3
    assert zxing(serve.png(label)) == sorted([("QRCode", QR_TEXT), ("Code128", BAR_TEXT)])


def test_a_cups_class_over_four_printers_prints_every_job_once_on_all_four(root, procs, cupsd):
    serves = [procs.serve(root, "serve%d" % i) for i in range(4)]
    app = procs.app(root)
    for i, s in enumerate(serves):
        app.add("p%d" % i, s.uri)
        cupsd.queue("q%d" % i, "ipp://127.0.0.1:%d/ipp/print/p%d" % (app.port, i))
        cupsd.run("lpadmin", "-p", "q%d" % i, "-c", "pool")
    cupsd.run("cupsenable", "pool")
    cupsd.run("cupsaccept", "pool")
    # Job k: a 2 x 1 in page with a black bar of 10 x (k + 1) dots, so the
    # label's dot count names the job. PWG raster goes through the queue
    # unfiltered.
    jobs = 200
    files = []
    for k in range(jobs):
        rows = [bytes([0] * (k + 1) + [255] * (406 - k - 1))] * 10 + [bytes([255] * 406)] * 193
        files.append(pwg_raster(os.path.join(root, "job%d.pwg" % k), [rows]))
    errors = []

    def submit(part):
        for k in part:
            r = cupsd.run("lp", "-d", "pool", "-t", "job%d" % k, files[k], check=False)
            if r.returncode != 0:
                errors.append(r.stderr)

    at_once(submit, [range(t, jobs, 4) for t in range(4)])
    assert not errors, errors[:3]
    wait_for("%d labels" % jobs, lambda: sum(len(s.labels()) for s in serves) >= jobs, 400, step=0.5)
    wait_for("the CUPS jobs to end", lambda: cupsd.run("lpstat", "-o").stdout.strip() == "", 120, step=0.5)
    printed = []
    for s in serves:
        labels = s.labels()
        assert labels, "a printer of the class printed nothing"
        for label in labels:
            dots = black_count(s.png(label))
            assert dots % 10 == 0, dots
            printed.append(dots // 10 - 1)
    assert sorted(printed) == list(range(jobs))
