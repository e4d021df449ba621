"""Finds and loads the native library."""

import ctypes
import ctypes.util
import os
import sys
from typing import Tuple

_IS_WINDOWS = sys.platform == "win32"

# The file names the library has on this system, most specific first.
if _IS_WINDOWS:
    LIBRARY_NAMES: Tuple[str, ...] = ("TAVLEN.dll",)
else:
    LIBRARY_NAMES = ("libtavlen.so", "libtavlen.so.1")


class LibraryNotFoundError(OSError):
    """The native library could not be loaded from any of the places tried.

    ``tried`` lists each place with the reason it failed.
    """

    def __init__(self, tried):
        self.tried = list(tried)
        lines = ["the TAVLEN library was not found; tried:"]
        lines += ["  %s: %s" % (place, reason) for place, reason in self.tried]
        lines.append("set TAVLEN_LIBRARY to the full path of %s" % LIBRARY_NAMES[0])
        super().__init__("\n".join(lines))


def _load(path):
    # The exports use the C calling convention (on 64-bit Windows the one
    # convention there is), so CDLL on both systems.
    if _IS_WINDOWS and hasattr(os, "add_dll_directory") and os.path.dirname(path):
        # Dependencies beside the DLL are found as Windows applications find them.
        return ctypes.CDLL(path, winmode=0)
    return ctypes.CDLL(path)


def candidates():
    """The places searched, in order, as (description, path or name) pairs."""
    places = []
    env = os.environ.get("TAVLEN_LIBRARY")
    if env:
        places.append(("TAVLEN_LIBRARY=%s" % env, env))
    here = os.path.dirname(os.path.abspath(__file__))
    for name in LIBRARY_NAMES:
        places.append((os.path.join(here, name), os.path.join(here, name)))
    for name in LIBRARY_NAMES:
        places.append(("system search for %s" % name, name))
    found = ctypes.util.find_library("tavlen") or ctypes.util.find_library("TAVLEN")
    if found and found not in LIBRARY_NAMES:
        places.append(("system search for %s" % found, found))
    return places


def load_library():
    """Loads the library: TAVLEN_LIBRARY, then beside the package, then the
    system's search. Raises LibraryNotFoundError naming every place tried."""
    tried = []
    env = os.environ.get("TAVLEN_LIBRARY")
    for description, target in candidates():
        beside = os.path.isabs(target) and not (env and target == env)
        if beside and not os.path.exists(target):
            tried.append((description, "no such file"))
            continue
        try:
            return _load(target)
        except OSError as e:
            tried.append((description, str(e) or e.__class__.__name__))
        if env and target == env:
            # An explicit choice that fails is not silently replaced by
            # another copy of the library.
            raise LibraryNotFoundError(tried)
    raise LibraryNotFoundError(tried)
