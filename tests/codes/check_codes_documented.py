#!/usr/bin/env python3
"""The table of codes, the header's comments and the call reference agree.

Every four-digit code that include/tavlen.h, README.md or docs/*.md names
must be a code of the table in src/base/codes.h (a range "-1012 to -1025"
names every code in it), and every code of the table must be named in the
call reference (README.md or docs/calls.md). Prints each disagreement and
exits 1 when there is one.

    check_codes_documented.py SOURCE_DIR
    check_codes_documented.py --self-test SOURCE_DIR   # the check sees planted faults
"""
import contextlib
import io
import pathlib
import re
import shutil
import sys
import tempfile

CODE = r"-(\d{4})\b"


def table_codes(root):
    text = (root / "src" / "base" / "codes.h").read_text(encoding="utf-8")
    rows = re.findall(r"\{\s*(-\d+),\s*\"([^\"]+)\",\s*Role::\w+,\s*\"", text)
    if len(rows) < 100:
        raise SystemExit("could not read the rows of src/base/codes.h (found %d)" % len(rows))
    codes = {}
    for code, call in rows:
        codes.setdefault(int(code), set()).add(call)
    return codes


def named_codes(text):
    """The codes a text names, ranges expanded."""
    found = set()
    for first, last in re.findall(r"(?<![\w.])" + CODE + r"\s*(?:to|\.\.)\s*" + CODE, text):
        found.update(-n for n in range(int(first), int(last) + 1))
    found.update(-int(n) for n in re.findall(r"(?<![\w.])" + CODE, text))
    return found


def header_comments(root):
    text = (root / "include" / "tavlen.h").read_text(encoding="utf-8")
    return "\n".join(re.findall(r"/\*.*?\*/", text, flags=re.S))


def check(root):
    table = table_codes(root)
    problems = []
    sources = {"include/tavlen.h": header_comments(root)}
    for doc in [root / "README.md", *sorted((root / "docs").glob("*.md"))]:
        if doc.exists():
            sources[str(doc.relative_to(root))] = doc.read_text(encoding="utf-8")
    for name, text in sources.items():
        for code in sorted(named_codes(text) - set(table), reverse=True):
            problems.append("%s names %d, which the table of codes does not have" % (name, code))
    reference = "\n".join(text for name, text in sources.items() if name in ("README.md", "docs/calls.md"))
    documented = named_codes(reference)
    for code in sorted(set(table) - documented, reverse=True):
        problems.append("the call reference (README.md, docs/calls.md) does not name %d (%s)"
                        % (code, ", ".join(sorted(table[code]))))
    for p in problems:
        print(p)
    if problems:
        return 1
    print("%d codes: the table, the header's comments and the call reference agree" % len(table))
    return 0


def self_test(root):
    """Plants one fault at a time in a copy of the files and expects the
    check to name it."""
    faults = [
        ("include/tavlen.h", "#endif /* TAVLEN_H */", "/* -4998 */\n#endif /* TAVLEN_H */",
         "include/tavlen.h names -4998"),
        ("docs/calls.md", "# Calls", "# Calls\n\n-4990 to -4991", "docs/calls.md names -4991"),
        ("src/base/codes.h", "inline constexpr Row kRows[] = {",
         'inline constexpr Row kRows[] = {\n    {-4997, "LBL_Planted", Role::kOther, "planted"},',
         "does not name -4997 (LBL_Planted)"),
    ]
    failed = 0
    for path, old, new, expected in faults:
        with tempfile.TemporaryDirectory() as tmp:
            copy = pathlib.Path(tmp)
            for name in ("src/base/codes.h", "include/tavlen.h", "README.md", "docs/calls.md"):
                (copy / name).parent.mkdir(parents=True, exist_ok=True)
                if (root / name).exists():
                    shutil.copy(root / name, copy / name)
            target = copy / path
            text = target.read_text(encoding="utf-8")
            assert old in text, "the self-test cannot plant its fault in " + path
            target.write_text(text.replace(old, new, 1), encoding="utf-8")
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                rc = check(copy)
            if rc != 1 or expected not in out.getvalue():
                print("planted fault not seen: %s (exit %d)\n%s" % (expected, rc, out.getvalue()))
                failed = 1
    if not failed:
        print("the check sees each of %d planted faults" % len(faults))
    return failed


def main():
    args = sys.argv[1:]
    if args and args[0] == "--self-test":
        return self_test(pathlib.Path(args[1] if len(args) > 1 else ".").resolve())
    return check(pathlib.Path(args[0] if args else ".").resolve())


if __name__ == "__main__":
    sys.exit(main())
