#!/usr/bin/python3
"""Checks that the built libraries export exactly the calls the header declares.

  check_exports.py --list exports.txt [--def TAVLEN.def] [--dll TAVLEN.dll] [--so libtavlen.so]
                   [--lib TAVLEN.lib]

exports.txt is made at configure time from the TAVLEN_API declarations.
Each given file is compared with it as a set:
  --def  the EXPORTS section of the module-definition file
  --dll  the DLL's export table (names undecorated: no ordinals-only
         entries, no "@n" suffixes, no leading underscores)
  --so   the shared object's defined dynamic symbols
  --lib  the import library: an __imp_ symbol for each name, and every
         import naming TAVLEN.dll
Exits 1 and prints the differences when any set differs.
"""
import argparse
import re
import subprocess
import sys


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def from_def(path):
    names, in_exports = set(), False
    for line in open(path, encoding="ascii"):
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.upper() == "EXPORTS":
            in_exports = True
        elif in_exports:
            names.add(line.split()[0])
    return names


def from_dll(path):
    # objdump -p prints the export name table as "[   n] +base[ m] name"
    # (or "\t[ n] name" in older versions).
    table = run("x86_64-w64-mingw32-objdump", "-p", path)
    start = table.index("[Ordinal/Name Pointer] Table")
    names = set()
    for line in table[start:].splitlines()[1:]:
        m = re.match(r"\s*\[\s*\d+\]\s+(?:\+base\[\s*\d+\]\s+[0-9a-fA-F]+\s+)?(\S+)$", line)
        if not m:
            break
        names.add(m.group(1))
    return names


def from_so(path):
    names = set()
    for line in run("nm", "-D", "--defined-only", path).splitlines():
        parts = line.split()
        if len(parts) >= 3:
            names.add(parts[2].split("@")[0])
    return names


def from_lib(path):
    listing = run("llvm-nm", path)
    names = {line.split()[-1][len("__imp_"):] for line in listing.splitlines()
             if line.split() and line.split()[-1].startswith("__imp_")}
    dlls = set(re.findall(r"^(\S+\.dll):", listing, re.MULTILINE | re.IGNORECASE))
    return names, dlls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", required=True)
    parser.add_argument("--def", dest="def_file")
    parser.add_argument("--dll")
    parser.add_argument("--so")
    parser.add_argument("--lib")
    args = parser.parse_args()

    expected = {line.strip() for line in open(args.list, encoding="ascii") if line.strip()}
    if not expected:
        print(f"{args.list} lists no names")
        return 1
    found = {}
    if args.def_file:
        found[args.def_file] = from_def(args.def_file)
    if args.dll:
        found[args.dll] = from_dll(args.dll)
    if args.so:
        found[args.so] = from_so(args.so)
    failed = False
    if args.lib:
        names, dlls = from_lib(args.lib)
        found[args.lib] = names
        if dlls != {"TAVLEN.dll"}:
            print(f"{args.lib}: the imports name {sorted(dlls)}, not TAVLEN.dll")
            failed = True
    for path, names in found.items():
        missing, extra = sorted(expected - names), sorted(names - expected)
        if missing or extra:
            failed = True
            print(f"{path}: differs from the header's {len(expected)} exports")
            if missing:
                print("  missing: " + " ".join(missing))
            if extra:
                print("  not declared in the header: " + " ".join(extra))
        else:
            print(f"{path}: the header's {len(expected)} exports, no more")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
