"""PAPPL's web interface in headless Chromium (tests/ipp/web_page.mjs,
playwright-core from npm with Debian's chromium, no browser download): a
printer added on the web page, its darkness changed, its test page printed;
the label arrives at the virtual printer with that darkness. Runs in a
network namespace of its own (tests/ipp/in_netns.sh), where the virtual
printer takes port 9100 of loopback, which the page's "Network Printer"
means for a host without a port."""
import os
import re
import subprocess

from ipp_harness import Serve, black_count, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


def test_a_printer_added_and_set_on_the_web_page_prints_its_test_page(root, procs):
    serve = procs.track(Serve(root, listen="127.0.0.1:9100"))
    trace = os.path.join(root, "trace.txt")
    app = procs.app(root, env={"TAVLEN_TRACE": trace})
    r = subprocess.run([os.environ["TAVLEN_NODE"], os.path.join(HERE, "web_page.mjs"),
                        "http://localhost:%d" % app.port, os.environ["TAVLEN_NODE_MODULES"]],
                       capture_output=True, text=True, timeout=240)
    assert r.returncode == 0, r.stdout + r.stderr + app.log()[-3000:]
    assert app.command("printers").stdout.split() == ["web"]
    label = serve.wait_labels(1, timeout=60)[0]
    # The test page: 800 x 1200 dots (a frame, a checkerboard, bars) on the
    # 4 x 6 in label of 812 x 1218 dots.
    assert (label["width"], label["height"]) == (812, 1218)
    assert black_count(serve.png(label)) > 100000
    # Darkness 80 % is level 12 of 0 to 15: the label's set-up says H12.
    sent = wait_for("the trace", lambda: open(trace).read() if os.path.exists(trace) else None, 10)
    assert re.search(r" out tcp:127\.0\.0\.1:9100 \d+ .*H12\\r\\n", sent), sent[-2000:]
