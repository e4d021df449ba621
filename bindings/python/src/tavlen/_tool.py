"""Finds the `tavlen` command-line tool, which tavlen.batch(), the previews
and `python -m tavlen` run."""

from __future__ import annotations

import os
import shutil
import sys

from . import lib as _lib

TOOL_NAME = "tavlen.exe" if sys.platform == "win32" else "tavlen"


def find_tool() -> str:
    """The `tavlen` program: TAVLEN_TOOL, beside the loaded library (a build's
    bin, the Windows zip's bin), the bin folder beside its lib folder (an
    install), then the PATH. Raises FileNotFoundError naming the places."""
    tried = []
    env = os.environ.get("TAVLEN_TOOL")
    if env:
        if os.path.isfile(env):
            return env
        raise FileNotFoundError("TAVLEN_TOOL names no file: %s" % env)
    try:
        library = getattr(_lib.library(), "_name", None)
    except OSError:
        library = None  # no library to look beside: the PATH still may have the tool
    if library and os.path.isabs(library):
        here = os.path.dirname(os.path.realpath(library))
        for folder in (here, os.path.join(here, "..", "bin"), os.path.join(here, "..", "..", "bin")):
            candidate = os.path.normpath(os.path.join(folder, TOOL_NAME))
            tried.append(candidate)
            if os.path.isfile(candidate):
                return candidate
    found = shutil.which(TOOL_NAME)
    if found:
        return found
    tried.append("PATH")
    raise FileNotFoundError("the tavlen tool was not found (tried %s); set TAVLEN_TOOL" % ", ".join(tried))
