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
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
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


class Serve:
    """A virtual printer: `tavlen serve` on a loopback port, its labels in out."""

    def __init__(self, root, name="serve"):
        self.out = os.path.join(root, name)
        os.makedirs(self.out, exist_ok=True)
        self.log_path = os.path.join(root, name + ".log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([TOOL, "serve", "--listen", "127.0.0.1:0", "--out", self.out],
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
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class App:
    """tavlen-ipp server on a loopback port, its spool in root/spool."""

    def __init__(self, root, name="app", port=None, extra=()):
        self.root = root
        self.spool = os.path.join(root, name + "-spool")
        os.makedirs(self.spool, exist_ok=True)
        self.log_path = os.path.join(root, name + ".log")
        self.port = port or free_port()
        self.extra = list(extra)
        self.proc = None
        self.start()

    def start(self):
        command = [IPP, "server", "-o", "server-port=%d" % self.port, "-o", "spool-directory=" + self.spool,
                   "-o", "log-file=" + self.log_path, "-o", "log-level=debug"] + self.extra
        # A private /run: the main loop's domain socket of a server run by
        # root is /run/tavlen-ipp.sock.
        script = 'mount -t tmpfs tmpfs /run && exec "$@"'
        self.proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh"]
                                     + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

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
    """A loopback proxy to a printer that ends the first `cuts` connections
    after `after` bytes of the client's; later ones pass whole."""

    def __init__(self, target_port, after, cuts):
        self.target_port, self.after, self.cuts = target_port, after, cuts
        self.listener = socket.socket()
        # A small window: the sender cannot hand the whole label to its
        # socket before the reset comes, so the reset shows as a failed send.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.uri = "tavlen://127.0.0.1:%d" % self.port
        self.connections = 0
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
        sent = 0
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                if cut and sent + len(data) >= self.after:
                    upstream.sendall(data[: self.after - sent])
                    # A reset, as a printer that restarts.
                    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
                    break
                upstream.sendall(data)
                sent += len(data)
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
