#!/usr/bin/env python3
"""Every exported call takes its context's lock first.

Each `extern "C" TAVLEN_API` definition under src/ must begin with
`const tavlen::ContextLock contextLock;`, or with a comment starting
"// No context:" that says why it touches no context; the context calls
themselves (LBL_CreateContext, LBL_UseContext, LBL_FreeContext) manage the
contexts and are exempt. Prints each export that does neither and exits 1.

    export_locks.py SRC_DIR
    export_locks.py --self-test SRC_DIR   # the check sees planted faults
"""
import os
import re
import shutil
import sys
import tempfile

EXEMPT = {"LBL_CreateContext", "LBL_UseContext", "LBL_FreeContext"}
SIGNATURE = re.compile(r'extern "C" TAVLEN_API[^;{]*?\b([A-Za-z_]\w*)\s*\(')
LOCK = "const tavlen::ContextLock contextLock;"
NO_CONTEXT = "// No context:"


def problems_in(src):
    problems, found = [], 0
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(".cpp"):
                continue
            path = os.path.join(folder, name)
            text = open(path, encoding="utf-8").read()
            for m in SIGNATURE.finditer(text):
                brace = text.find("{", m.end())
                if brace < 0 or ";" in text[m.end():brace]:
                    continue  # a declaration
                found += 1
                if m.group(1) in EXEMPT:
                    continue
                first = text[brace + 1:].lstrip()
                if not (first.startswith(LOCK) or first.startswith(NO_CONTEXT)):
                    rel = os.path.relpath(path, src)
                    problems.append(f"{rel}: {m.group(1)} does not take its context's lock first")
    if found == 0:
        problems.append("no exported definitions found")
    return problems


def self_test(src):
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "src")
        shutil.copytree(src, copy)
        planted = os.path.join(copy, "commands", "planted.cpp")
        with open(planted, "w", encoding="utf-8") as f:
            f.write('extern "C" TAVLEN_API int32_t LBL_Planted(void) {\n    return 0;\n}\n'
                    'extern "C" TAVLEN_API void LBL_PlantedLate(void) {\n    int x = 0;\n    ' + LOCK + '\n}\n')
        found = problems_in(copy)
        want = {"LBL_Planted", "LBL_PlantedLate"}
        seen = {name for name in want if any(f" {name} " in p for p in found)}
        if seen != want or len(found) != 2:
            print("the check missed planted faults:", found)
            return 1
    return 0


def main(argv):
    if argv[1:2] == ["--self-test"]:
        return self_test(argv[2])
    problems = problems_in(argv[1])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
