"""Print-Job of PNG, JPEG, PWG raster and raw command streams to printers of
tavlen-ipp whose device is a virtual printer (`tavlen serve`), and what
arrives there: the label's set-up, its dots and its copies."""
import os
import subprocess

from PIL import Image

from ipp_harness import at_once, black, job_state, print_job, wait_job

# 4 x 6 in at 203 dpi.
W, H = 812, 1218


def pattern(x, y):
    # Squares of 7 dots and a diagonal: any shift, scale or turn shows.
    return ((x // 7 + y // 7) % 2 == 0) or (x == y)


def one_bit_png(path, w, h):
    img = Image.new("1", (w, h), 1)
    for y in range(h):
        for x in range(w):
            if pattern(x, y):
                img.putpixel((x, y), 0)
    img.save(path)


def expected(w, h, x0, y0):
    return {(x0 + x, y0 + y) for y in range(h) for x in range(w) if pattern(x, y)}


def pwg_page(path, bits, dpi=203):
    """A full 4 x 6 page at dpi from Ghostscript, 8-bit grey or 1-bit black:
    black boxes at whole dots."""
    ps = ("0 setgray 36 36 72 144 rectfill 144 216 108 36 rectfill "
          "newpath 200 400 moveto 270 420 lineto 230 300 lineto closepath fill showpage")
    space = ["-dcupsColorSpace=18", "-dcupsBitsPerColor=8"] if bits == 8 else \
        ["-dcupsColorSpace=3", "-dcupsBitsPerColor=1"]
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pwgraster", "-r%d" % dpi,
                    "-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432", "-dFIXEDMEDIA", *space,
                    "-sOutputFile=" + path, "-c", ps], check=True)
    # The same page as a PNG, to compare the label with.
    png = path + ".png"
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r%d" % dpi,
                    "-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432", "-dFIXEDMEDIA",
                    "-sOutputFile=" + png, "-c", ps], check=True)
    img = Image.open(png).convert("L")
    px = img.load()
    return {(x, y) for y in range(img.size[1]) for x in range(img.size[0]) if px[x, y] < 128}


def test_pictures_and_raster_arrive_dot_for_dot(root, procs):
    serve = procs.serve(root)
    app = procs.app(root)
    uri = app.add("label", serve.uri)
    one_bit_png(os.path.join(root, "small.png"), 300, 200)
    one_bit_png(os.path.join(root, "page.png"), W, H)
    cases = [
        # A picture smaller than the label is centred as it is.
        ("small.png", "image/png", {}, expected(300, 200, (W - 300) // 2, (H - 200) // 2)),
        # A whole page at the printer's resolution covers the label.
        ("page.png", "image/png", {}, expected(W, H, 0, 0)),
    ]
    for bits in (8,):
        path = os.path.join(root, "page-%d.pwg" % bits)
        cases.append((os.path.basename(path), "image/pwg-raster", {}, pwg_page(path, bits)))
    for i, (name, kind, attrs, dots) in enumerate(cases):
        job = print_job(uri, os.path.join(root, name), filetype=kind, **attrs)
        assert wait_job(uri, job)[0] == "completed", (name, job_state(uri, job), app.log()[-2000:])
        label = serve.wait_labels(i + 1)[i]
        assert (label["width"], label["height"]) == (W, H), name
        got = black(serve.png(label))
        assert got == dots, "%s: %d dots missing, %d extra" % (name, len(dots - got), len(got - dots))


def test_a_photo_arrives_dithered_and_copies_are_the_print_calls(root, procs):
    serve = procs.serve(root)
    app = procs.app(root)
    uri = app.add("label", serve.uri)
    # A horizontal grey ramp: thresholded it would be half black, half white
    # in two solid blocks; dithered, every column band has a share of dots
    # that falls from left to right.
    ramp = Image.new("L", (400, 400))
    for y in range(400):
        for x in range(400):
            ramp.putpixel((x, y), x * 255 // 399)
    path = os.path.join(root, "ramp.jpg")
    ramp.save(path, quality=95)
    job = print_job(uri, path, filetype="image/jpeg", copies="3", content="photo")
    assert wait_job(uri, job)[0] == "completed"
    label = serve.wait_labels(1)[0]
    assert label["copies"] == 3 and len(serve.labels()) == 1
    dots = black(serve.png(label))
    x0, y0 = (W - 400) // 2, (H - 400) // 2
    shares = []
    for band in range(4):
        inside = [(x, y) for y in range(y0, y0 + 400) for x in range(x0 + band * 100, x0 + band * 100 + 100)]
        shares.append(sum(p in dots for p in inside) / len(inside))
    assert shares[0] > shares[1] > shares[2] > shares[3], shares
    assert 0.05 < shares[3] < 0.3 and 0.7 < shares[0] < 0.95, shares


def test_the_label_set_up_follows_the_media_and_settings(root, procs):
    serve = procs.serve(root)
    app = procs.app(root)
    uri = app.add("label", serve.uri, "tavlen_300dpi")
    path = os.path.join(root, "dot.png")
    one_bit_png(path, 30, 30)
    job = print_job(uri, path, filetype="image/png", media="oe_2x1-label_2x1in")
    assert wait_job(uri, job)[0] == "completed"
    label = serve.wait_labels(1)[0]
    # 2 x 1 in at 300 dpi.
    assert (label["width"], label["height"]) == (600, 300)


def test_a_raw_command_stream_goes_out_unchanged(root, procs):
    serve = procs.serve(root)
    app = procs.app(root)
    uri = app.add("label", serve.uri)
    path = os.path.join(root, "label.prn")
    with open(path, "wb") as f:
        f.write(b"N\r\nq400\r\nQ200,24\r\nLO10,10,100,20\r\nW1,2\r\n")
    job = print_job(uri, path, filetype="application/vnd.tavlen-commands")
    assert wait_job(uri, job)[0] == "completed"
    label = serve.wait_labels(1)[0]
    assert (label["width"], label["height"], label["copies"]) == (400, 200, 2)
    assert [e["command"] for e in label["elements"]] == ["LO"]


def test_printers_and_their_settings_survive_a_restart(root, procs):
    serve = procs.serve(root)
    app = procs.app(root)
    app.add("first", serve.uri, "tavlen_203dpi")
    app.add("second", serve.uri, "tavlen_600dpi")
    app.command("modify", "-d", "first", "-o", "printer-darkness-configured=80")
    app.stop()
    app.start()
    printers = app.command("printers").stdout.split()
    assert sorted(printers) == ["first", "second"]
    options = app.command("options", "-d", "first").stdout
    assert "printer-darkness" in options
    from ipp_harness import printer_state
    assert "80" in subprocess.run(["ipptool", "-tv", app.uri("first"),
                                   os.path.join(os.path.dirname(__file__), "printer-state.test")],
                                  capture_output=True, text=True).stdout
    assert printer_state(app.uri("second"))[0] == "idle"


def test_capture_file_printers_each_write_their_own_file(root, procs):
    # Eight printers whose devices are files, all printing at once: each file
    # holds exactly its own printer's stream.
    count = 8
    app = procs.app(root)
    uris, streams, outputs = [], [], []
    for i in range(count):
        out = os.path.join(root, "out%d.prn" % i)
        uris.append(app.add("f%d" % i, "tavlen:/file?path=" + out))
        outputs.append(out)
        stream = os.path.join(root, "job%d.prn" % i)
        with open(stream, "wb") as f:
            f.write(b"N\r\nq400\r\nQ200,24\r\nLO10,10,%d,20\r\nW1,1\r\n" % (i + 1))
        streams.append(stream)
    jobs = [None] * count

    def submit(i):
        jobs[i] = print_job(uris[i], streams[i], filetype="application/vnd.tavlen-commands")

    at_once(submit, range(count))
    for i in range(count):
        assert wait_job(uris[i], jobs[i])[0] == "completed", i
        with open(outputs[i], "rb") as f, open(streams[i], "rb") as g:
            assert f.read() == g.read(), i
