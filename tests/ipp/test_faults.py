"""Faults: a printer that is down when a job comes, damaged documents, a page larger than the label, and
many printers printing many jobs at once."""
import os
import subprocess

from PIL import Image

from ipp_harness import at_once, black, free_port, job_state, print_job, printer_state, wait_for, wait_job


def png(path, w, h, colour=0):
    img = Image.new("L", (w, h), 255)
    for y in range(h):
        for x in range(w):
            if (x // 5 + y // 5) % 2 == 0:
                img.putpixel((x, y), colour)
    img.save(path)
    return path


def test_a_printer_that_is_down_gets_the_job_once_it_is_back(root, procs):
    app = procs.app(root)
    port = free_port()
    uri = app.add("label", "tavlen://127.0.0.1:%d" % port)
    job = print_job(uri, png(os.path.join(root, "a.png"), 40, 40), filetype="image/png")
    # Nothing listens: the printer shows offline while the job waits.
    wait_for("the printer offline", lambda: "offline" in printer_state(uri)[1], 30)
    # The waiting job says why, with the library's reason.
    state, _, message = wait_for("the job's message", lambda: (lambda s: s if "Waiting" in s[2] else None)(
        job_state(uri, job)), 30)
    assert state == "processing", state
    assert "Waiting for the printer" in message and "cannot be reached" in message, message
    assert "LBL_ConnectEx" in message and "127.0.0.1:%d" % port in message, message
    # The printer comes back on that port.
    late = subprocess.Popen([os.environ.get("TAVLEN_TOOL", "tavlen"), "serve", "--listen", "127.0.0.1:%d" % port,
                             "--out", os.path.join(root, "back")], stdout=subprocess.DEVNULL)
    try:
        assert wait_job(uri, job, timeout=60)[0] == "completed"
        labels = wait_for("the label", lambda: [n for n in os.listdir(os.path.join(root, "back"))
                                                if n.endswith(".json")], 30)
        assert len(labels) == 1
        wait_for("the printer online", lambda: "offline" not in printer_state(uri)[1], 30)
    finally:
        late.terminate()
        late.wait()


def test_damaged_documents_abort_with_a_reason_and_the_next_job_prints(root, procs):
    serve = procs.serve(root)
    app = procs.app(root)
    uri = app.add("label", serve.uri)
    good = png(os.path.join(root, "good.png"), 60, 60)
    data = open(good, "rb").read()
    cut = os.path.join(root, "cut.png")
    open(cut, "wb").write(data[: len(data) * 6 // 10])
    jpeg = os.path.join(root, "cut.jpg")
    Image.open(good).save(jpeg)
    open(jpeg, "r+b").truncate(os.path.getsize(jpeg) * 6 // 10)
    raster = os.path.join(root, "cut.pwg")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pwgraster", "-r203",
                    "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-dDEVICEWIDTHPOINTS=288",
                    "-dDEVICEHEIGHTPOINTS=432", "-sOutputFile=" + raster, "-c", "0.3 setgray 0 0 288 432 rectfill showpage"],
                   check=True)
    open(raster, "r+b").truncate(os.path.getsize(raster) // 2)
    for path, kind in ((cut, "image/png"), (jpeg, "image/jpeg"), (raster, "image/pwg-raster")):
        job = print_job(uri, path, filetype=kind)
        state, reasons, message = wait_job(uri, job)
        assert state == "aborted", (path, state, reasons, message)
        job = print_job(uri, good, filetype="image/png")
        assert wait_job(uri, job)[0] == "completed", path
    assert len(serve.wait_labels(3)) == 3


def test_a_page_larger_than_the_label_is_scaled_or_clipped_as_asked(root, procs):
    serve = procs.serve(root)
    app = procs.app(root)
    uri = app.add("label", serve.uri, "tavlen_203dpi")
    big = png(os.path.join(root, "big.png"), 3000, 1500)
    cases = [("fit", lambda d: max(x for x, _ in d) - min(x for x, _ in d) >= 800),   # the whole width
             ("none", lambda d: max(x for x, _ in d) - min(x for x, _ in d) >= 810)]   # cut at the label
    for i, (scaling, check) in enumerate(cases):
        job = print_job(uri, big, filetype="image/png", scaling=scaling, media="oe_4x2-label_4x2in")
        assert wait_job(uri, job)[0] == "completed"
        label = serve.wait_labels(i + 1)[i]
        assert (label["width"], label["height"]) == (812, 406)
        dots = black(serve.png(label))
        assert check(dots), scaling
        # Fitted, the 2:1 picture is 812 x 406 dots: checks of 5 pixels
        # become checks of about 1.35 dots, half of them black.
        if scaling == "fit":
            assert 0.35 < len(dots) / (812 * 406) < 0.65


def test_sixteen_printers_take_twenty_jobs_each_at_once(root, procs):
    serves = [procs.serve(root, "serve%d" % i) for i in range(16)]
    app = procs.app(root)
    uris = [app.add("p%d" % i, s.uri) for i, s in enumerate(serves)]
    pictures = [png(os.path.join(root, "n%d.png" % k), 20 + k, 20 + k) for k in range(20)]
    jobs = {}

    def submit(i):
        jobs[i] = [print_job(uris[i], pictures[k], filetype="image/png", jobname="p%d-%d" % (i, k)) for k in range(20)]

    at_once(submit, range(16))
    for i, s in enumerate(serves):
        labels = s.wait_labels(20, timeout=180)
        assert len(labels) == 20
        # Every label whole at its own printer: each picture once.
        sizes = sorted(len(black(s.png(label))) for label in labels)
        want = sorted(len(black_of(pictures[k])) for k in range(20))
        assert sizes == want, i
        for job in jobs[i]:
            assert wait_job(uris[i], job)[0] == "completed"


def black_of(path):
    img = Image.open(path).convert("L")
    return [(x, y) for y in range(img.size[1]) for x in range(img.size[0]) if img.getpixel((x, y)) < 128]
