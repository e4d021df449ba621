import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ipp_harness  # noqa: E402


@pytest.fixture
def root(tmp_path):
    # The spool and the labels of a test in its own folder, which the
    # printer application, run as root, may also leave files in.
    os.chmod(tmp_path, 0o755)
    return str(tmp_path)


@pytest.fixture
def procs():
    """Starts processes for the test and ends them after it."""
    started = []

    class Starter:
        def serve(self, root, name="serve"):
            s = ipp_harness.Serve(root, name)
            started.append(s)
            return s

        def app(self, root, name="app", **kwargs):
            a = ipp_harness.App(root, name, **kwargs)
            started.append(a)
            return a

        def track(self, thing):
            started.append(thing)
            return thing

    yield Starter()
    for p in reversed(started):
        p.stop() if hasattr(p, "stop") else p.close()


def pytest_collection_modifyitems(config, items):
    if os.geteuid() != 0:
        skip = pytest.mark.skip(reason="the tavlen-ipp tests run the server in mount namespaces of its own (root)")
        for item in items:
            item.add_marker(skip)
