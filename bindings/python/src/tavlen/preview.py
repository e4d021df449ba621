"""Label pictures of a command stream, drawn by the virtual printer.

The virtual printer's model lives in the `tavlen` tool (`tavlen inspect`):
the binding runs it on the stream, as tavlen.batch() runs `tavlen batch`, so
a preview from Python is the picture the tool, `tavlen serve` and the batch
previews draw, with no second copy of the model to keep in step.
"""

from __future__ import annotations

import importlib
import json
import os
import shutil
import subprocess
import tempfile
from typing import Any, List, Optional

from ._tool import find_tool


class PreviewError(RuntimeError):
    """The virtual printer could not draw the stream: `messages` holds what
    the tool said."""

    def __init__(self, message: str, messages: str) -> None:
        super().__init__(message)
        self.messages = messages


def _pillow() -> Any:
    try:
        return importlib.import_module("PIL.Image")
    except ImportError:
        raise ImportError("label previews are Pillow images: install Pillow (Debian: python3-pil)") from None


def preview_stream(stream: bytes, *, tool: Optional[str] = None) -> List[Any]:
    """Every label that the command stream `stream` prints, in order, as
    Pillow images: one pixel a dot, black dots on white (mode "1"), each the
    label's size where the stream set it up (else what its elements reach).
    A print of several labels that no counter tells apart is one picture.

    The stream is read as a printer reads one connection, by the `tavlen`
    tool's virtual printer (`tavlen inspect`); nothing is sent anywhere.
    Raises PreviewError when the tool cannot read it whole.
    """
    Image = _pillow()
    program = tool or find_tool()
    folder = tempfile.mkdtemp(prefix="tavlen-preview-")
    try:
        capture = os.path.join(folder, "stream.prn")
        with open(capture, "wb") as f:
            f.write(bytes(stream))
        pictures = os.path.join(folder, "labels")
        run = subprocess.run([program, "inspect", capture, "--png-dir", pictures, "--json"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        said = run.stderr.decode("utf-8", "replace")
        if run.returncode != 0:
            raise PreviewError(said.strip() or "tavlen inspect failed (%d)" % run.returncode, said)
        labels = []
        for line in run.stdout.splitlines():
            event = json.loads(line)
            if "label" not in event or not event.get("png"):
                continue
            png = os.path.join(pictures, event["png"])
            with open(os.path.splitext(png)[0] + ".json", encoding="utf-8") as f:
                width, height = json.load(f)["picture"]
            with Image.open(png) as drawn:
                # The tool's files have a white margin around the label.
                left, top = (drawn.width - width) // 2, (drawn.height - height) // 2
                picture = drawn.crop((left, top, left + width, top + height))
                picture.load()
            labels.append(picture.convert("1") if picture.mode != "1" else picture)
        return labels
    finally:
        shutil.rmtree(folder, ignore_errors=True)
