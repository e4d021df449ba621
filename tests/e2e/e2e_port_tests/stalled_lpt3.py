#!/usr/bin/env python3
"""The port write limit through the Windows DLL under wine, on a printer that
stops reading and on one that reads slowly.

Links the wine prefix's LPT3 (unmapped in the test session) to a FIFO of its
own for as long as it runs, and runs the StalledLpt3 tests of
e2e_port_tests.exe twice: once while the FIFO's reader never reads (the
calls must fail within their limit, and what arrived must be the start of
what was sent), once while it takes 16 KiB every 20 ms (everything must
arrive). The link is removed again at the end, whatever happened.

    stalled_lpt3.py WINE E2E_PORT_TESTS_EXE

Exits 77 (skipped) outside a wine test session.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77


def run_tests(wine, exe, mode, sent, fifo_fd, reads_slowly):
    """Runs the tests of `mode` while a thread plays the printer; returns the
    tests' exit code and the bytes that arrived."""
    arrived = bytearray()
    done = threading.Event()

    def printer():
        if not reads_slowly:
            done.wait()
            return
        while not done.is_set():
            time.sleep(0.02)
            try:
                arrived.extend(os.read(fifo_fd, 16384))
            except BlockingIOError:
                pass

    thread = threading.Thread(target=printer)
    thread.start()
    env = dict(os.environ, TAVLEN_TEST_STALLED_LPT3=mode, TAVLEN_TEST_STALLED_SENT=str(sent))
    try:
        result = subprocess.run([wine, exe, "--gtest_filter=StalledLpt3.*"], env=env, timeout=120)
    finally:
        done.set()
        thread.join()
    # What the port still holds.
    while True:
        try:
            piece = os.read(fifo_fd, 65536)
        except BlockingIOError:
            break
        if not piece:
            break
        arrived.extend(piece)
    return result.returncode, bytes(arrived)


def main():
    wine, exe = sys.argv[1], sys.argv[2]
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.environ.get("TAVLEN_TEST_WINE_PORTS"):
        print("needs the wine test session (tools/wine-session.sh)")
        return SKIPPED
    link = pathlib.Path(prefix) / "dosdevices" / "lpt3"
    if os.path.lexists(link):
        print("%s exists already: LPT3 is not the session's unmapped port" % link)
        return 1
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavlen-lpt3-") as tmp:
        fifo = pathlib.Path(tmp) / "printer.fifo"
        sent = pathlib.Path(tmp) / "sent.bin"
        os.mkfifo(fifo)
        # Read and write, so that the FIFO keeps a reader between the
        # library's opens; non-blocking, so that draining it never waits.
        fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        os.symlink(fifo, link)
        try:
            for mode, slowly in (("stall", False), ("slow", True)):
                code, arrived = run_tests(wine, exe, mode, sent, fd, slowly)
                if code != 0:
                    problems.append("%s: the tests failed (exit %d)" % (mode, code))
                    continue
                expected = sent.read_bytes() if sent.exists() else b""
                if mode == "stall":
                    # The file's start, then nothing of the cut-off command.
                    if not arrived or not expected.startswith(arrived) or len(arrived) >= len(expected):
                        problems.append("stall: %d bytes arrived, not a proper start of the %d sent"
                                        % (len(arrived), len(expected)))
                elif arrived != expected:
                    problems.append("slow: %d bytes arrived, %d were sent" % (len(arrived), len(expected)))
        finally:
            os.unlink(link)
            os.close(fd)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
