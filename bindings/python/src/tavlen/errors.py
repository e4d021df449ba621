"""Failures as exceptions: TavlenError, and the library's texts for codes."""

from __future__ import annotations

import ctypes
from typing import Optional

from . import lib as _lib


class TavlenError(Exception):
    """A library call failed.

    code: the negative result; call: the exported function that failed;
    text: one line saying what went wrong (with the system's reason where a
    system call failed).
    """

    def __init__(self, code: int, call: str, text: str) -> None:
        super().__init__(text)
        self.code = code
        self.call = call
        self.text = text


def error_text(code: int) -> str:
    """What a result code means, for every call that returns it."""
    return _lib.LBL_GetErrorText(code).decode("utf-8", "replace")


def last_error_detail() -> str:
    """The last stored code of the calling thread's current context as one
    line: the call, the code, its meaning and, where a system call failed,
    the system's reason."""
    size = 256
    while True:
        buffer = ctypes.create_string_buffer(size)
        length = _lib.LBL_GetLastErrorDetail(buffer, size)
        if length < size:
            return buffer.value.decode("utf-8", "replace")
        size = length + 1


def _error(call: str, code: int) -> TavlenError:
    if _lib.LBL_GetErrState() == code:
        text = last_error_detail()
    else:
        # The call returned a code without storing it.
        text = "%s: %d %s" % (call, code, error_text(code))
    return TavlenError(code, call, text)


def check(call: str, result: Optional[int]) -> Optional[int]:
    """Raises TavlenError for a negative result of `call`, else returns it."""
    if result is not None and result < 0:
        raise _error(call, result)
    return result
