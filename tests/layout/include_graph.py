#!/usr/bin/python3
"""The include graph of src/: no cycle between files, no include that climbs
from a lower layer to a higher one, and no system header in the core.

Layers, lowest first: base (pure pieces), platform (the seam and its
backends), transport, then commands, graphics and qr (the calls)."""
import os
import re
import sys

LAYERS = {"base": 0, "platform": 1, "transport": 2, "commands": 3, "graphics": 3, "qr": 3}
CORE = {"base", "transport", "commands", "graphics", "qr"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def module(path):
    return os.path.splitext(path)[0]


def main(src):
    edges, problems = {}, []
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            top = rel.split("/")[0]
            text = open(full, encoding="utf-8").read()
            for kind, target in INCLUDE.findall(text):
                if kind == "<":
                    # Compiler intrinsics are not the system's.
                    if top in CORE and target.endswith(".h") and not target.endswith("intrin.h"):
                        problems.append(f"{rel}: the core includes the system header <{target}>")
                    continue
                if target == "tavlen.h" or "/" not in target:
                    continue
                to = target.split("/")[0]
                if to not in LAYERS or top not in LAYERS:
                    continue
                if LAYERS[to] > LAYERS[top]:
                    problems.append(f"{rel}: includes {target}, a layer above it")
                a, b = module(rel), module(target)
                if a != b:
                    edges.setdefault(a, set()).add(b)
    # Cycles, by depth-first search.
    state = {}

    def visit(u, stack):
        state[u] = 1
        stack.append(u)
        for v in sorted(edges.get(u, ())):
            if state.get(v) == 1:
                problems.append("include cycle: " + " -> ".join(stack[stack.index(v):] + [v]))
            elif v not in state:
                visit(v, stack)
        stack.pop()
        state[u] = 2

    for u in sorted(edges):
        if u not in state:
            visit(u, [])
    for p in problems:
        print(p)
    return 1 if problems else 0


def self_test(src):
    """Plants an upward include, a cycle and a system header in a copy of
    src/ and expects the check to report each of them."""
    import contextlib
    import io
    import shutil
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "src")
        shutil.copytree(src, copy)
        plants = {
            "platform/platform.h": '#include "transport/connection.h"',
            "transport/serial.cpp": '#include "transport/usb.h"',
            "transport/usb.cpp": '#include "transport/serial.h"',
            "commands/lines.cpp": "#include <unistd.h>",
        }
        for rel, line in plants.items():
            with open(os.path.join(copy, rel), "a", encoding="utf-8") as f:
                f.write("\n" + line + "\n")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc = main(copy)
        report = out.getvalue()
        wanted = ["platform/platform.h: includes transport/connection.h", "include cycle:",
                  "<unistd.h>"]
        missing = [w for w in wanted if w not in report]
        if rc == 0 or missing:
            print("the check missed:", missing)
            return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "--self-test":
        sys.exit(self_test(sys.argv[2]))
    sys.exit(main(sys.argv[1]))
