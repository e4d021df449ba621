# Tests of the C# and Pascal bindings and of the declarations of all three
# bindings against tavlen.h. TAVLEN_LIBRARY names the built libtavlen.so.
import os

import pytest

BINDINGS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(BINDINGS)
HEADER = os.path.join(ROOT, "include", "tavlen.h")


@pytest.fixture
def library():
    path = os.environ.get("TAVLEN_LIBRARY")
    if not path:
        pytest.fail("set TAVLEN_LIBRARY to the built libtavlen.so")
    return path
