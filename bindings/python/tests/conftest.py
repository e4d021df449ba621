# The tests load the library named by TAVLEN_LIBRARY (the build's
# libtavlen.so) and the package from this source tree.
import os
import sys
import threading

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "src"))

# Fixed code page, so that the bytes of non-ASCII text are known: 437 has
# u-umlaut at 0x81 and sharp s at 0xE1, and no euro sign.
os.environ["TAVLEN_OEMCP"] = "437"

if not os.environ.get("TAVLEN_LIBRARY"):
    pytest.exit("set TAVLEN_LIBRARY to the built libtavlen.so", returncode=2)


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """A directory of the test's own as the current directory: the capture
    file lands there."""
    monkeypatch.chdir(tmp_path)
    yield tmp_path
    # Whatever a failing test left open is closed for the next one.
    from tavlen import lib
    lib.ClosePort()
    lib.LBL_CloseConnect()


def captured(directory):
    with open(os.path.join(directory, "PBuffi.txt"), "rb") as f:
        return f.read()


def in_threads(run, count):
    """run(0) .. run(count - 1), each on a thread of its own, all at once;
    returns when all have ended."""
    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
