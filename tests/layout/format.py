#!/usr/bin/env python3
"""The C and C++ sources follow the tree's .clang-format.

Runs clang-format 14 (the version whose output the tree is kept in; other
versions format some constructs differently) in dry-run mode over every C and
C++ file below the given folders and exits 1 naming each file it would change.
Exits 77 (skipped) when clang-format 14 is not installed.

    format.py TOP FOLDER...
    format.py --self-test TOP   # the check sees a planted fault
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SUFFIXES = (".c", ".cpp", ".h")
SKIP = 77


def clang_format():
    for name in ("clang-format-14", "clang-format"):
        path = shutil.which(name)
        if not path:
            continue
        out = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
        m = re.search(r"version (\d+)\.", out)
        if m and m.group(1) == "14":
            return path
    return None


def sources(top, folders):
    for folder in folders:
        for root, dirs, files in os.walk(os.path.join(top, folder)):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "build")
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(root, name)


def unformatted(tool, top, folders):
    bad = []
    files = list(sources(top, folders))
    for i in range(0, len(files), 64):
        chunk = files[i:i + 64]
        r = subprocess.run([tool, "--dry-run", "-Werror", "--style=file"] + chunk, capture_output=True, text=True,
                           cwd=top)
        if r.returncode != 0:
            for path in chunk:
                one = subprocess.run([tool, "--dry-run", "-Werror", "--style=file", path], capture_output=True,
                                     text=True, cwd=top)
                if one.returncode != 0:
                    bad.append(os.path.relpath(path, top))
    return bad, len(files)


def self_test(tool, top):
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(os.path.join(top, ".clang-format"), scratch)
        os.mkdir(os.path.join(scratch, "src"))
        with open(os.path.join(scratch, "src", "good.cpp"), "w") as f:
            f.write("int Add(int a, int b) { return a + b; }\n")
        with open(os.path.join(scratch, "src", "bad.cpp"), "w") as f:
            f.write("int Add(int a,int b){\nreturn a+b;}\n")
        bad, count = unformatted(tool, scratch, ["src"])
        if count != 2 or bad != [os.path.join("src", "bad.cpp")]:
            print("the check did not see the planted fault: %s of %d files" % (bad, count))
            return 1
    print("the check sees a planted fault")
    return 0


def main(argv):
    tool = clang_format()
    if tool is None:
        print("clang-format 14 is not installed: skipped")
        return SKIP
    if argv[1:2] == ["--self-test"]:
        return self_test(tool, argv[2])
    top, folders = argv[1], argv[2:]
    bad, count = unformatted(tool, top, folders)
    for path in bad:
        print("%s: not formatted as .clang-format says (clang-format -i %s)" % (path, path))
    print("%d of %d files not formatted" % (len(bad), count))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
