"""Real processes for the tavlen-ipp tests: the printer application in a
mount namespace of its own (so that servers side by side each have their own
/run and its domain socket), virtual printers (`tavlen serve`), ipptool
requests and a loopback proxy that cuts connections.

Environment: TAVLEN_IPP (the tavlen-ipp program), TAVLEN_TOOL (the tavlen
tool), both set by the build's test registration.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from zxing_codes import zxing  # noqa: E402,F401  (the tests take it from here)
IPP = os.environ.get("TAVLEN_IPP", "tavlen-ipp")
TOOL = os.environ.get("TAVLEN_TOOL", "tavlen")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=30.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def at_once(work, items):
    """work(item) for every item, each on a thread of its own, all at once."""
    threads = [threading.Thread(target=work, args=(item,)) for item in items]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def end(proc, timeout):
    """Ends a process the test started: asked first, killed after timeout."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Serve:
    """A virtual printer: `tavlen serve` on a loopback port, its labels in out."""

    def __init__(self, root, name="serve", listen="127.0.0.1:0"):
        self.out = os.path.join(root, name)
        os.makedirs(self.out, exist_ok=True)
        self.log_path = os.path.join(root, name + ".log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([TOOL, "serve", "--listen", listen, "--out", self.out],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        first = wait_for("the virtual printer's first line", lambda: self._first_line())
        self.port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", first).group(1))
        self.uri = "tavlen://127.0.0.1:%d" % self.port

    def _first_line(self):
        with open(self.log_path) as f:
            line = f.readline()
        return line if line.endswith("\n") else None

    def labels(self):
        """The label records (JSON) written so far, in order."""
        names = sorted(n for n in os.listdir(self.out) if n.startswith("label-") and n.endswith(".json"))
        return [json.load(open(os.path.join(self.out, n))) for n in names]

    def wait_labels(self, count, timeout=60.0):
        return wait_for("%d labels at %s" % (count, self.out),
                        lambda: (lambda ls: ls if len(ls) >= count else None)(self.labels()), timeout)

    def png(self, label):
        return os.path.join(self.out, label["png"])

    def stop(self):
        end(self.proc, 10)
        self.log.close()


class App:
    """tavlen-ipp server on a loopback port, its spool in root/spool."""

    def __init__(self, root, name="app", port=None, extra=(), private_run=True, env=None):
        self.root = root
        self.spool = os.path.join(root, name + "-spool")
        os.makedirs(self.spool, exist_ok=True)
        self.log_path = os.path.join(root, name + ".log")
        self.port = port or free_port()
        self.extra = list(extra)
        self.private_run = private_run
        self.env = dict(os.environ, **(env or {}))
        self.proc = None
        self.start()

    def start(self):
        command = [IPP, "server", "-o", "server-port=%d" % self.port, "-o", "spool-directory=" + self.spool,
                   "-o", "log-file=" + self.log_path, "-o", "log-level=debug"] + self.extra
        # A private /run: the main loop's domain socket of a server run by
        # root is /run/tavlen-ipp.sock. (A test in a namespace of its own
        # keeps the namespace's /run, where its dbus listens.)
        script = 'mount -t tmpfs tmpfs /run && exec "$@"' if self.private_run else 'exec "$@"'
        self.proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh"]
                                     + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        wait_for("tavlen-ipp on port %d" % self.port, self._listening, 30)
        # printer-up-time counts whole seconds from the start.
        time.sleep(1.1)

    def _listening(self):
        if self.proc.poll() is not None:
            raise AssertionError("tavlen-ipp ended: %s" % open(self.log_path).read()[-3000:])
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def command(self, *args, check=True):
        """A sub-command of the main loop, in the server's mount namespace."""
        r = subprocess.run(["nsenter", "-t", str(self.proc.pid), "-m", IPP] + list(args),
                           capture_output=True, text=True, timeout=60)
        if check and r.returncode != 0:
            raise AssertionError("tavlen-ipp %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r

    def add(self, name, uri, driver="tavlen_203dpi", *options):
        opts = []
        for o in options:
            opts += ["-o", o]
        self.command("add", "-d", name, "-v", uri, "-m", driver, *opts)
        return self.uri(name)

    def uri(self, name):
        return "ipp://localhost:%d/ipp/print/%s" % (self.port, name)

    def stop(self):
        if self.proc:
            end(self.proc, 20)

    def log(self):
        return open(self.log_path, errors="replace").read()


def ipptool(uri, test, *defines, filename=None, timeout=60):
    args = ["ipptool", "-T", "30", "-tv"]
    if filename:
        args += ["-f", filename]
    for d in defines:
        args += ["-d", d]
    args += [uri, test if os.path.isabs(test) else os.path.join(HERE, test)]
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


DEFAULTS = {"filetype": "application/octet-stream", "copies": "1", "scaling": "auto", "content": "auto",
            "quality": "4", "media": "oe_4x6-label_4x6in", "jobname": "test"}


def print_job(uri, filename, **attrs):
    """Print-Job of filename with the attributes given (DEFAULTS for the
    others); returns the job id."""
    values = dict(DEFAULTS, **attrs)
    r = ipptool(uri, "print-job.test", *("%s=%s" % kv for kv in values.items()), filename=filename)
    m = re.search(r"job-id \(integer\) = (\d+)", r.stdout)
    assert r.returncode == 0 and m, r.stdout + r.stderr
    return int(m.group(1))


def job_state(uri, job):
    r = ipptool(uri, "job-state.test", "job=%d" % job)
    state = re.search(r"job-state \(enum\) = (\S+)", r.stdout)
    reasons = re.search(r"job-state-reasons \([^)]*\) = (.*)", r.stdout)
    message = re.search(r"job-state-message \([^)]*\) = (.*)", r.stdout)
    return (state.group(1) if state else None, reasons.group(1) if reasons else "",
            message.group(1) if message else "")


def wait_job(uri, job, states=("completed", "aborted", "canceled"), timeout=60):
    return wait_for("job %d to end" % job,
                    lambda: (lambda s: s if s[0] in states else None)(job_state(uri, job)), timeout)


def printer_state(uri):
    r = ipptool(uri, "printer-state.test")
    state = re.search(r"printer-state \(enum\) = (\S+)", r.stdout)
    reasons = re.search(r"printer-state-reasons \([^)]*\) = (.*)", r.stdout)
    return (state.group(1) if state else None, reasons.group(1) if reasons else "")


class CuttingProxy:
    """A loopback proxy to a printer that resets the first `cuts` connections
    once `after` bytes of the client's have passed, as a printer that
    restarts mid-label; later connections pass whole. At the cut it stops
    reading and resets, so what the client still sends fails; how much the
    client could hand to its socket before is bounded by the send and
    receive buffers (small in the reset test's namespace)."""

    def __init__(self, target_port, after, cuts):
        self.target_port, self.after, self.cuts = target_port, after, cuts
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.uri = "tavlen://127.0.0.1:%d" % self.port
        self.connections = 0
        self.cut_done = 0
        self.running = True
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            cut = self.connections <= self.cuts
            threading.Thread(target=self._pipe, args=(client, cut), daemon=True).start()

    def _pipe(self, client, cut):
        upstream = socket.create_connection(("127.0.0.1", self.target_port))
        passed = 0
        try:
            while True:
                want = 65536 if not cut else min(65536, self.after - passed)
                data = client.recv(want)
                if not data:
                    break
                upstream.sendall(data)
                passed += len(data)
                if cut and passed >= self.after:
                    # A reset, as a printer that restarts: what the client
                    # sent beyond this point is lost.
                    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
                    self.cut_done += 1
                    break
        except OSError:
            pass
        finally:
            client.close()
            upstream.close()

    def close(self):
        self.running = False
        self.listener.close()


def black(png_path, margin=8):
    """The label's dots as a set of (x, y), without the PNG's white margin."""
    from PIL import Image
    img = Image.open(png_path).convert("L")
    w, h = img.size
    px = img.load()
    return {(x - margin, y - margin) for y in range(margin, h - margin) for x in range(margin, w - margin)
            if px[x, y] < 128}


def have(*programs):
    return all(shutil.which(p) for p in programs)


def pwg_raster(path, pages, dpi=203):
    """Writes 8-bit grey PWG raster pages: each page a list of rows, each row
    a bytes object of grey levels (0 black), all rows of a page as wide."""
    import struct
    out = bytearray(b"RaS2")
    for rows in pages:
        width, height = len(rows[0]), len(rows)
        h = bytearray(1796)
        h[0:9] = b"PwgRaster"
        struct.pack_into(">II", h, 276, dpi, dpi)                       # HWResolution
        struct.pack_into(">I", h, 340, 1)                               # NumCopies
        struct.pack_into(">II", h, 352, width * 72 // dpi, height * 72 // dpi)  # PageSize (points)
        struct.pack_into(">IIIIII", h, 372, width, height, 0, 8, 8, width)  # width, height, type, bits, bits, bytes
        struct.pack_into(">II", h, 396, 0, 18)                          # chunky, sgray
        struct.pack_into(">I", h, 420, 1)                               # cupsNumColors
        struct.pack_into(">III", h, 452, len(pages), 1, 1)              # total pages, feed transforms
        out += h
        for row in rows:
            out.append(0)  # the line once
            x = 0
            while x < width:
                run = 1
                while x + run < width and run < 128 and row[x + run] == row[x]:
                    run += 1
                out.append(run - 1)
                out.append(row[x])
                x += run
    with open(path, "wb") as f:
        f.write(bytes(out))
    return path


class Cupsd:
    """A private CUPS scheduler on a loopback port, run as user lp (its
    folders of config, spool, cache, state, logs and socket its own), with
    no authentication: every request of the test's clients is allowed."""

    def __init__(self):
        import pwd
        import tempfile
        self.dir = tempfile.mkdtemp(prefix="tavlen-cupsd-")
        lp = pwd.getpwnam("lp")
        self.port = free_port()
        for d in ("spool", "cache", "state", "tmp", "log", "run", "ppd"):
            os.makedirs(os.path.join(self.dir, d))
        with open(os.path.join(self.dir, "cupsd.conf"), "w") as f:
            f.write("Listen 127.0.0.1:%d\nListen %s/run/cups.sock\nLogLevel info\nBrowsing Off\n"
                    "WebInterface No\nDefaultAuthType None\nMaxJobs 0\nMaxJobsPerPrinter 0\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n"
                    % (self.port, self.dir))
        with open(os.path.join(self.dir, "cups-files.conf"), "w") as f:
            f.write("ServerRoot {d}\nRequestRoot {d}/spool\nCacheDir {d}/cache\nStateDir {d}/state\n"
                    "TempDir {d}/tmp\nErrorLog {d}/log/error_log\nAccessLog {d}/log/access_log\n"
                    "PageLog {d}/log/page_log\nPrintcap {d}/printcap\nUser lp\nGroup lp\nSystemGroup lp\n"
                    .format(d=self.dir))
        for base, dirs, files in os.walk(self.dir):
            for name in dirs + files + [""]:
                os.chown(os.path.join(base, name), lp.pw_uid, lp.pw_gid)
        self.env = dict(os.environ, CUPS_SERVER="127.0.0.1:%d" % self.port)
        self.proc = subprocess.Popen(["setpriv", "--reuid=lp", "--regid=lp", "--init-groups", "cupsd", "-f",
                                      "-c", os.path.join(self.dir, "cupsd.conf"),
                                      "-s", os.path.join(self.dir, "cups-files.conf")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wait_for("cupsd on port %d" % self.port, self._running, 30)

    def _running(self):
        if self.proc.poll() is not None:
            raise AssertionError("cupsd ended: " + self.log())
        return self.run("lpstat", "-r", check=False).stdout.strip() == "scheduler is running"

    def run(self, *args, check=True):
        r = subprocess.run(list(args), capture_output=True, text=True, env=self.env, timeout=60)
        if check and r.returncode != 0:
            raise AssertionError("%s: %s%s\n%s" % (" ".join(args), r.stdout, r.stderr, self.log()[-3000:]))
        return r

    def queue(self, name, uri):
        """A driverless queue for the IPP printer at uri, ready once CUPS has
        made its PPD from the printer's attributes (it does so after
        lpadmin returns)."""
        self.run("lpadmin", "-p", name, "-E", "-v", uri, "-m", "everywhere")
        wait_for("the PPD of queue %s" % name,
                 lambda: "PageSize" in self.run("lpoptions", "-p", name, "-l", check=False).stdout, 60)

    def log(self):
        try:
            return open(os.path.join(self.dir, "log", "error_log"), errors="replace").read()
        except OSError:
            return ""

    def stop(self):
        end(self.proc, 20)
        shutil.rmtree(self.dir, ignore_errors=True)


def black_count(png_path):
    """How many dots of the label are black (the PNG's margin is white)."""
    from PIL import Image
    return sum(Image.open(png_path).convert("L").histogram()[:128])
