"""The port strings of tavlen.open(), the same forms as the tool's --port."""

from __future__ import annotations

import re
from typing import Optional, Tuple, Union

PORT_FORMS = ('"file", "file:PATH", "memory", "lpt1".."lpt3", "com1".."com3" (optionally ":BAUD"), "usb", '
              '"usb:N", "tcp:ADDRESS:PORT"')


def parse_port(port: Union[str, int]) -> Tuple[str, Union[int, str, None], Optional[int]]:
    """The call that opens `port`: ("OpenPort", number, baud or None),
    ("LBL_OpenFile", path, None), ("memory", None, None) or
    ("LBL_ConnectEx", host, tcp port). Raises ValueError for anything else."""
    if isinstance(port, int) and not isinstance(port, bool):
        return ("OpenPort", port, None)
    if not isinstance(port, str):
        raise TypeError("port must be a str such as %s" % PORT_FORMS)
    port_text = port.strip()
    low = port_text.lower()
    if low == "file":
        return ("OpenPort", 0, None)
    if low.startswith("file:") and len(port_text) > 5:
        # The path as written, case and all.
        return ("LBL_OpenFile", port.split(":", 1)[1], None)
    if low == "memory":
        return ("memory", None, None)
    m = re.fullmatch(r"lpt([1-3])", low)
    if m:
        return ("OpenPort", int(m.group(1)), None)
    m = re.fullmatch(r"com([1-3])(?::([0-9]{1,9}))?", low)
    if m:
        baud = int(m.group(2)) if m.group(2) else None
        return ("OpenPort", 3 + int(m.group(1)), baud)
    if low == "usb":
        return ("OpenPort", 255, None)
    m = re.fullmatch(r"usb:([0-9]{1,5})", low)
    if m and 1 <= int(m.group(1)) <= 65535:
        return ("OpenPort", int(m.group(1)) + 6, None)
    m = re.fullmatch(r"tcp:(\[[^\]]+\]|[^\s]+):([0-9]{1,5})", port_text, flags=re.IGNORECASE)
    if m and int(m.group(2)) <= 65535:
        address = m.group(1)
        if address.startswith("["):
            address = address[1:-1]
        return ("LBL_ConnectEx", address, int(m.group(2)))
    raise ValueError("unknown port %r; expected one of %s" % (port, PORT_FORMS))
