"""One app with 64 printers, each on a virtual printer of its own: a job to
every printer at once, each label whole at its own printer."""
import os

from PIL import Image

from ipp_harness import at_once, black_count, print_job, wait_job


def test_sixty_four_printers_each_print_their_own_label(root, procs):
    count = 64
    serves = [procs.serve(root, "serve%d" % i) for i in range(count)]
    app = procs.app(root)
    uris = [app.add("p%d" % i, s.uri) for i, s in enumerate(serves)]
    assert sorted(app.command("printers").stdout.split()) == sorted("p%d" % i for i in range(count))
    # Printer i gets a black square of i + 1 dots a side: its label's dot
    # count names the job it printed.
    pictures = []
    for i in range(count):
        path = os.path.join(root, "square%d.png" % i)
        Image.new("1", (i + 1, i + 1), 0).save(path)
        pictures.append(path)
    jobs = [None] * count

    def submit(i):
        jobs[i] = print_job(uris[i], pictures[i], filetype="image/png", media="oe_2x1-label_2x1in")

    at_once(submit, range(count))
    for i, s in enumerate(serves):
        labels = s.wait_labels(1, timeout=120)
        assert len(labels) == 1, i
        assert black_count(s.png(labels[0])) == (i + 1) ** 2, i
        assert wait_job(uris[i], jobs[i])[0] == "completed", i
