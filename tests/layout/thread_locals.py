#!/usr/bin/env python3
"""Thread-local variables of the library hold plain values only.

In the Windows build the C runtime frees a thread's thread-local storage
before it runs the destructors of that thread's thread-local objects, so a
thread-local object with a destructor reads and writes freed memory when its
thread ends (and can leave the heap's lock held by a thread that is gone).
Work that must run at a thread's end goes through
platform::KeepUntilThreadEnd. This check allows, outside the POSIX backend,
only thread-local pointers and built-in number types; it prints every other
thread-local declaration under src/ and exits 1.

    thread_locals.py SRC_DIR
    thread_locals.py --self-test SRC_DIR   # the check sees planted faults
"""
import os
import re
import shutil
import sys
import tempfile

# The POSIX backend may keep objects with destructors: there the loader runs
# them while the thread's storage is still whole.
ALLOWED_DIRS = (os.path.join("platform", "posix"),)
DECLARATION = re.compile(r"^[^/\n]*\bthread_local\b([^;=({]*)", re.MULTILINE)
PLAIN = re.compile(
    r"^\s*(?:(?:static|const|constexpr|TAVLEN_FAST_TLS)\s+)*"
    r"(?:(?:[\w:<>]+\s*\*+\s*(?:const\s*)?)"  # a pointer of any type
    r"|(?:(?:unsigned|signed)\s+)?(?:bool|char|short|int|long|long long|float|double|"
    r"std::u?int(?:8|16|32|64|ptr)_t|std::size_t)\s+)"  # a built-in number
    r"\w+\s*$")


def problems_in(src):
    problems = []
    for folder, _, files in os.walk(src):
        rel_folder = os.path.relpath(folder, src)
        if any(rel_folder == d or rel_folder.startswith(d + os.sep) for d in ALLOWED_DIRS):
            continue
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            text = open(path, encoding="utf-8").read()
            for m in DECLARATION.finditer(text):
                if text[:m.start()].count("\n") != text[:m.end()].count("\n"):
                    continue
                if PLAIN.match(m.group(1)):
                    continue
                line = text.count("\n", 0, m.start()) + 1
                rel = os.path.relpath(path, src)
                problems.append(f"{rel}:{line}: thread-local object that is not a plain value:"
                                f" {m.group(0).strip()}")
    return problems


def self_test(src):
    planted = {
        "object": "thread_local std::string t_name;\n",
        "record": "static thread_local Holder t_holder{};\n",
    }
    kept = (
        "thread_local Context* t_context = nullptr;\n"
        "TAVLEN_FAST_TLS thread_local Context* t_other = nullptr;\n"
        "static thread_local std::uint32_t t_depth = 0;\n"
        "thread_local bool t_inside = false;\n"
        "// a comment naming thread_local std::string is not a declaration\n"
    )
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "src")
        shutil.copytree(src, copy)
        with open(os.path.join(copy, "transport", "planted.cpp"), "w", encoding="utf-8") as f:
            f.write(kept + "".join(planted.values()))
        with open(os.path.join(copy, "platform", "posix", "planted.cpp"), "w", encoding="utf-8") as f:
            f.write("thread_local std::string t_allowed_here;\n")
        found = problems_in(copy)
        missed = [k for k, v in planted.items() if not any(v.split()[-1].rstrip(";{}") in p for p in found)]
        extra = [p for p in found if "planted.cpp" not in p or "t_allowed_here" in p
                 or "t_context" in p or "t_other" in p or "t_depth" in p or "t_inside" in p]
        if missed or extra or len(found) != len(planted):
            print("the check missed planted faults:", missed, "or flagged allowed ones:", extra, found)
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
