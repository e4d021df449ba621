"""One label per row: tavlen.batch() runs `tavlen batch`, the command-line
tool's batch printing, so that a program and the command line print the same
bytes, keep the same journal and report rows the same way (docs/batch.md).

    result = tavlen.batch("shelf.json", [{"name": "Anna", "sku": "111"}], port="tcp:10.0.0.20")
    result = tavlen.batch({"label": {...}, "elements": [...]}, "products.csv", port="file")

The tool is installed beside the library (the Debian package's bin, the
Windows zip's bin, a build's bin); TAVLEN_TOOL names it otherwise.
"""

from __future__ import annotations

import json
import os
import subprocess
import tempfile
import threading
from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

from ._tool import find_tool

PathLike = Union[str, "os.PathLike[str]"]


class BatchRowError:
    """A row that was not printed: its number, the line of the data where it
    begins, the JSON path of the element and what was wrong."""

    def __init__(self, row: int, line: int, path: str, message: str) -> None:
        self.row, self.line, self.path, self.message = row, line, path, message

    def __repr__(self) -> str:
        return "BatchRowError(row=%r, line=%r, path=%r, message=%r)" % (self.row, self.line, self.path, self.message)


class BatchResult:
    """What a batch printed: `printed` the row numbers handed over, `failed`
    the BatchRowErrors, `mode` "form" or "whole", `bytes_per_label`, `form_bytes`
    (sent once in form mode), `copies`, `complete` (the rows ran out: nothing
    stopped the run early), `exit_code` and the tool's messages."""

    def __init__(self) -> None:
        self.printed: List[int] = []
        self.failed: List[BatchRowError] = []
        self.mistakes: List[Tuple[str, str]] = []
        self.mode: Optional[str] = None
        self.bytes_per_label = 0
        self.form_bytes = 0
        self.copies = 0
        self.exit_code: Optional[int] = None
        self.complete = False
        self.messages = ""

    @property
    def ok(self) -> bool:
        """True when the tool exited with 0: every row printed."""
        return self.exit_code == 0


class BatchError(Exception):
    """The batch did not go through: `result` says how far it came (exit code
    1: a row failed with on_error="stop", the port failed, or the run was
    interrupted)."""

    def __init__(self, message: str, result: BatchResult) -> None:
        super().__init__(message)
        self.result = result


class BatchTemplateError(BatchError, ValueError):
    """The template, the data's header or an argument is wrong (nothing was
    sent); `mistakes` lists (path, message) pairs."""

    def __init__(self, message: str, result: BatchResult) -> None:
        super().__init__(message, result)
        self.mistakes = result.mistakes


def _rows_as_json_lines(rows, sink):
    try:
        for row in rows:
            if not isinstance(row, dict):
                raise TypeError("each row is a dict of column names and values, not %s" % type(row).__name__)
            sink.write((json.dumps(row, ensure_ascii=False, default=str) + "\n").encode("utf-8"))
    except BrokenPipeError:
        pass  # the tool stopped reading (a bad row with on_error="stop")
    finally:
        try:
            sink.close()
        except BrokenPipeError:
            pass


def batch(template: Union[PathLike, Dict[str, Any]], rows: Union[PathLike, Iterable[Dict[str, Any]]],
          port: str = "file", *, mode: Optional[str] = None, on_error: str = "stop", first: Optional[int] = None,
          last: Optional[int] = None, journal: Optional[PathLike] = None, resume: Optional[PathLike] = None,
          encoding: Optional[str] = None, format: Optional[str] = None, dry_run: bool = False,
          png_dir: Optional[PathLike] = None, limit: Optional[int] = None, unsure_bytes: Optional[int] = None,
          tool: Optional[str] = None) -> BatchResult:
    """Prints one label per row after `template` (a path, or the template as a
    dict) through `port` ("file", "lpt1", "tcp:HOST:PORT", ...).

    rows: a data file's path (CSV, TSV or JSON Lines, told apart by its name
    or `format`), or an iterable of dicts (sent to the tool as JSON Lines).
    mode: "form", "whole" or None (form when the template allows it);
    on_error: "stop" or "skip"; first, last: the rows to print (from 1);
    journal, resume: journal files; dry_run with png_dir and limit: the
    virtual printer draws the labels and nothing is sent.

    Returns a BatchResult. Raises BatchTemplateError when nothing could be
    sent (exit code 2), and BatchError when the run stopped (a bad row with
    on_error="stop", a failing port); with on_error="skip" bad rows are in
    the result's `failed`.
    """
    program = tool or find_tool()
    with tempfile.TemporaryDirectory(prefix="tavlen-batch-") as scratch:
        if isinstance(template, dict):
            path = os.path.join(scratch, "template.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(template, f, ensure_ascii=False)
            template = path
        args = [program, "batch", os.fspath(template)]
        feed = None
        if isinstance(rows, (str, bytes, os.PathLike)):
            args.append(os.fsdecode(rows))
        else:
            args += ["-", "--format", "jsonl"]
            feed = rows
        if format is not None and feed is None:
            args += ["--format", format]
        args += ["--port", str(port), "--json", "--on-error", on_error]
        for flag, value in (("--mode", mode), ("--from", first), ("--to", last), ("--journal", journal),
                            ("--resume", resume), ("--encoding", encoding), ("--png-dir", png_dir),
                            ("--limit", limit), ("--unsure-bytes", unsure_bytes)):
            if value is not None:
                args += [flag, os.fspath(value) if isinstance(value, os.PathLike) else str(value)]
        if dry_run:
            args.append("--dry-run")
        process = subprocess.Popen(args, stdin=subprocess.PIPE if feed is not None else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert process.stdout is not None and process.stderr is not None
        writer = None
        if feed is not None:
            writer = threading.Thread(target=_rows_as_json_lines, args=(feed, process.stdin), daemon=True)
            writer.start()
        errors: List[bytes] = []
        stderr = process.stderr
        reader = threading.Thread(target=lambda: errors.append(stderr.read()), daemon=True)
        reader.start()
        result = BatchResult()
        for line in process.stdout:
            event = json.loads(line)
            kind = event.get("event")
            if kind == "label":
                result.printed.append(event["row"])
            elif kind == "failed":
                result.failed.append(BatchRowError(event["row"], event["line"], event["path"], event["message"]))
            elif kind == "mistake":
                result.mistakes.append((event["path"], event["message"]))
            elif kind == "summary":
                result.complete = event["complete"]
                result.mode = event["mode"]
                result.bytes_per_label = event["bytes_per_label"]
                result.form_bytes = event["form_bytes"]
                result.copies = event["copies"]
        result.exit_code = process.wait()
        if writer is not None:
            writer.join()
        reader.join()
        result.messages = (errors[0] if errors else b"").decode("utf-8", "replace")
    if result.exit_code == 2:
        raise BatchTemplateError(result.messages.strip() or "the batch was refused", result)
    if result.exit_code != 0 and not result.complete:
        raise BatchError(result.messages.strip() or "the batch stopped", result)
    return result
