"""python -m tavlen: the tavlen command-line tool's jobs, from the tool
installed beside the library (as tavlen.batch() finds it; TAVLEN_TOOL names
another). Its arguments are the tool's; its exit code is the tool's.

    python -m tavlen print label.pdf --port usb --size 4x6in
    python -m tavlen send label.prn --port tcp:10.0.0.20
"""

from __future__ import annotations

import subprocess
import sys
from typing import List, Optional

USAGE = """usage: python -m tavlen JOB [OPTIONS]

The commonest jobs of the tavlen tool:
  print FILE... [--port P] [--size 4x6in] [--dpi 203]  pictures and PDF pages, one label each
  send FILE... [--port P]                              files sent to the printer unchanged
  status [--port P]                                    the printer's status number
  devices                                              the USB printers and ports there are
  inspect FILE [--png-dir DIR]                         a capture file listed, its labels drawn
  demo [--port P]                                      a sample label

Ports: file, file:PATH, lpt1..lpt3, com1..com3[:BAUD], usb, usb:N, tcp:ADDRESS[:PORT].
`python -m tavlen JOB --help` shows a job's options, `python -m tavlen --help-all` every job.
"""


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the tool with `argv` (default: this process's arguments) and
    returns its exit code; 2 when it is not found."""
    args = sys.argv[1:] if argv is None else list(argv)
    if not args or args[0] in ("-h", "--help", "help"):
        sys.stdout.write(USAGE)
        return 0 if args else 2
    from ._tool import find_tool
    try:
        tool = find_tool()
    except (FileNotFoundError, OSError) as e:
        sys.stderr.write("python -m tavlen: %s\n" % e)
        return 2
    try:
        return subprocess.call([tool] + args)
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
