"""A printer that resets mid-label. Run in a network namespace of its own
whose TCP send and receive buffers hold at most 16 KiB (tests/ipp/
in_netns.sh, set by the test's registration): the kernel cannot take a
whole label of 270 KB before the reset, so the reset cuts the transfer
itself, as it does on a real network where the printer resets long before
the last bytes leave the host."""
import os
import time

import pytest
from PIL import Image

from ipp_harness import CuttingProxy, black_count, job_state, print_job, wait_job

# 4 x 6 in at 300 dpi: 1200 x 1800 dots, 270,000 bytes of graphics.
W, H = 1200, 1800
AFTER = 64 * 1024


@pytest.fixture(autouse=True)
def small_buffers():
    wmem = open("/proc/sys/net/ipv4/tcp_wmem").read().split()
    rmem = open("/proc/sys/net/ipv4/tcp_rmem").read().split()
    assert int(wmem[2]) <= 16384 and int(rmem[2]) <= 16384, \
        "run in a namespace with small TCP buffers (in_netns.sh): %s %s" % (wmem, rmem)


def page(root):
    path = os.path.join(root, "page.png")
    img = Image.new("1", (W, H), 1)
    for y in range(0, H, 40):
        img.paste(0, (0, y, W, y + 20))  # bars of 20 rows
    img.save(path)
    return path, W * (H // 40) * 20


def print_through_cuts(root, procs, cuts):
    """A job of one 270 KB label to a printer behind a proxy that resets the
    first `cuts` connections after 64 KiB."""
    serve = procs.serve(root)
    proxy = procs.track(CuttingProxy(serve.port, AFTER, cuts=cuts))
    app = procs.app(root)
    uri = app.add("label", proxy.uri, "tavlen_300dpi")
    path, dots = page(root)
    return serve, proxy, uri, print_job(uri, path, filetype="image/png"), dots


def test_a_label_cut_by_a_reset_is_sent_again_whole_and_printed_once(root, procs):
    serve, proxy, uri, job, dots = print_through_cuts(root, procs, 1)
    assert wait_job(uri, job, timeout=60)[0] == "completed", job_state(uri, job)
    assert proxy.cut_done == 1 and proxy.connections >= 2
    labels = serve.wait_labels(1)
    time.sleep(0.5)
    assert len(serve.labels()) == 1
    assert (labels[0]["width"], labels[0]["height"]) == (W, H)
    assert black_count(serve.png(labels[0])) == dots


def test_a_label_cut_on_every_attempt_aborts_the_job_and_is_never_completed(root, procs):
    serve, proxy, uri, job, _ = print_through_cuts(root, procs, 1000)
    state, reasons, message = wait_job(uri, job, timeout=60)
    assert state == "aborted", (state, reasons, message)
    assert "aborted-by-system" in reasons and "did not receive the label whole" in message, (reasons, message)
    assert proxy.cut_done == 3  # the label and its two retries
    assert serve.labels() == []
