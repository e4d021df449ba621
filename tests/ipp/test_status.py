"""printer-state-reasons from a serial printer's status answer: a printer on
tavlen:/com1, which the test's pty stands for (TAVLEN_COM1), answers the
status request with the number the test chooses; the app asks it while no
job runs and shows the number to people with the reason other."""
import os
import select
import threading
import tty

from ipp_harness import printer_state, print_job, wait_for, wait_job


class SerialPrinter:
    """The far end of a pty: answers each status request (^ee) with
    `answer`, and keeps every other byte."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        self.path = os.ttyname(self.slave)
        self.answer = b"00"
        self.requests = 0
        self.received = bytearray()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        pending = b""
        while self.running:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                continue
            pending += data
            while b"^ee\r\n" in pending:
                before, _, pending = pending.partition(b"^ee\r\n")
                self.received += before
                self.requests += 1
                os.write(self.master, self.answer + b"\r\n")
            if b"^" not in pending[-4:]:
                self.received += pending
                pending = b""

    def close(self):
        self.running = False
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def test_a_serial_printers_status_answer_sets_its_reasons(root, procs):
    printer = procs.track(SerialPrinter())
    app = procs.app(root, env={"TAVLEN_COM1": printer.path})
    uri = app.add("serial", "tavlen:/com1?baud=9600")
    printer.answer = b"07"
    wait_for("the reason other", lambda: "other" in printer_state(uri)[1], 30, step=0.3)
    assert "offline" not in printer_state(uri)[1]
    assert "the printer answers the status request with 07" in app.log()
    printer.answer = b"00"
    wait_for("no reason", lambda: printer_state(uri)[1] == "none", 30, step=0.3)
    # The port prints as before between the status requests.
    path = os.path.join(root, "label.prn")
    with open(path, "wb") as f:
        f.write(b"N\r\nq400\r\nQ200,24\r\nLO10,10,100,20\r\nW1,1\r\n")
    job = print_job(uri, path, filetype="application/vnd.tavlen-commands")
    assert wait_job(uri, job)[0] == "completed"
    wait_for("the label's bytes", lambda: b"LO10,10,100,20\r\nW1,1\r\n" in printer.received, 30)
    assert printer.requests >= 2
