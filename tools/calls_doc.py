#!/usr/bin/python3
"""Makes the call reference, docs/calls.md, from the comments of
include/tavlen.h and the table of codes in src/base/codes.h.

    calls_doc.py [SOURCE_DIR]                 # writes SOURCE_DIR/docs/calls.md
    calls_doc.py --output FILE [SOURCE_DIR]   # writes FILE instead (the build does this)
    calls_doc.py --check [SOURCE_DIR]         # fails when a comment is missing or wrong,
                                              # or the committed docs/calls.md is stale
    calls_doc.py --self-test [SOURCE_DIR]     # the check sees planted faults

The header's comments, in the order they come:

- the first comment of the file is the reference's introduction;
- a comment whose first line is "---- Title ----" starts a section; the rest
  of it is the section's text (a section may hold text only);
- a call's comment block starts with "Name(arguments):" and its first
  sentence, which becomes the call's cell in its section's table of calls;
  the declaration of Name follows it (macros and types between them belong to
  the call). A paragraph that starts with "Codes:" lists the call's codes as
  entries joined by "; ", each a code (or "-1012 to -1025", or codes joined by
  ", ") and what it means; an entry without words takes the table's text. The
  codes listed must be exactly the table's codes for that call.

Comments are Markdown with " * " in front of each line: `code`, lists, tables,
and four spaces more for a block of code. Every exported call has its block.

The check also holds the documents to the table: every four-digit code that
the header's comments, README.md or docs/*.md name is one of the table's (a
range "-1012 to -1025" names every code in it), and every code of the table
is named in the call reference (the codes of internal steps, such as the
transmit routine's, in its section texts).
"""
import difflib
import io
import pathlib
import re
import shutil
import sys
import tempfile
import contextlib

HEADER = "include/tavlen.h"
TABLE = "src/base/codes.h"
OUTPUT = "docs/calls.md"
REGENERATE = "/usr/bin/python3 tools/calls_doc.py"
SUMMARY_LIMIT = 160  # characters of a call's first sentence, its cell in the table of calls
CELL_LIMIT = 240  # characters of a code's meaning

CODE = r"-\d{4}"
# The codes an entry starts with: "-1003", "-1003 to -1006", "-3062, -2118".
ENTRY_CODES = re.compile(r"(%s)(?:\s+to\s+(%s)|((?:\s*,\s*%s)+))?(?![\d])\s*(.*)" % (CODE, CODE, CODE), re.S)


class Problems(list):
    def add(self, text, *args):
        self.append(text % args if args else text)


def table_rows(root):
    """(code, call, text) of every row of the table, in its order."""
    text = (root / TABLE).read_text(encoding="utf-8")
    rows = [(int(code), call, meaning.replace('\\"', '"'))
            for code, call, meaning in re.findall(
                r'\{\s*(-\d+),\s*"([^"]+)",\s*Role::\w+,\s*"((?:[^"\\]|\\.)*)"\s*\}', text)]
    if len(rows) < 100:
        raise SystemExit("could not read the rows of %s (found %d)" % (TABLE, len(rows)))
    return rows


def comment_lines(comment):
    """The lines of a /* */ comment without the markers and the " * " in front."""
    body = comment[2:-2]
    lines = body.split("\n")
    out = []
    for i, line in enumerate(lines):
        stripped = line.strip()
        if i > 0 and stripped.startswith("*"):
            line = line[line.index("*") + 1:]
            line = line[1:] if line.startswith(" ") else line
        elif i == 0:
            line = line.strip()
        out.append(line.rstrip())
    while out and not out[0]:
        out.pop(0)
    while out and not out[-1]:
        out.pop()
    return out


def paragraphs(lines):
    """Splits lines into runs separated by blank lines."""
    out, current = [], []
    for line in lines:
        if line.strip():
            current.append(line)
        elif current:
            out.append(current)
            current = []
    if current:
        out.append(current)
    return out


class Call:
    def __init__(self, name, arguments, line):
        self.name = name
        self.arguments = arguments
        self.line = line
        self.summary = ""
        self.text = []  # Markdown lines of the description
        self.codes = []  # (codes as written, [numbers], meaning)
        self.declaration = ""
        self.prelude = ""  # macros and types between the block and the declaration


class Section:
    def __init__(self, title, text):
        self.title = title
        self.text = text
        self.calls = []


def read_header(root, problems):
    text = (root / HEADER).read_text(encoding="utf-8")
    tokens = []
    for m in re.finditer(r"/\*.*?\*/|^TAVLEN_API\b[^;]*;", text, flags=re.S | re.M):
        line_start = text.rfind("\n", 0, m.start()) + 1
        starts_line = text[line_start:m.start()].strip() == ""
        kind = "decl" if m.group().startswith("TAVLEN_API") else ("block" if starts_line else "inline")
        tokens.append((kind, m.group(), m.start(), m.end(), text.count("\n", 0, m.start()) + 1))
    intro = []
    sections = []
    pending = None  # the call whose block waits for its declaration
    pending_end = 0
    first = True
    for kind, token, start, end, line in tokens:
        if kind == "inline":
            continue
        if kind == "block":
            lines = comment_lines(token)
            if first:
                intro = lines
                first = False
                continue
            if pending is not None:
                problems.add("%s:%d: the block of %s is not followed by its declaration", HEADER, pending.line,
                             pending.name)
                pending = None
            head = lines[0] if lines else ""
            if re.match(r"\w+\([^)]*$", head):  # arguments that go on to the next lines
                taken = 1
                while taken < len(lines) and lines[taken].strip() and ")" not in head:
                    head += " " + lines[taken].strip()
                    taken += 1
                lines = [head] + lines[taken:]
            section = re.fullmatch(r"-{4}\s+(.*?)\s*-*", head)
            if section:
                sections.append(Section(section.group(1), lines[1:]))
                continue
            call = re.match(r"(\w+)\(([^)]*)\):?\s*(.*)", head)
            if not call:
                problems.add("%s:%d: a comment that is neither a section (\"---- Title ----\") nor a call's block "
                             "(\"Name(arguments): ...\")", HEADER, line)
                continue
            if not sections:
                problems.add("%s:%d: %s comes before the first section", HEADER, line, call.group(1))
                sections.append(Section("Calls", []))
            pending = Call(call.group(1), call.group(2), line)
            read_block(pending, [call.group(3)] + lines[1:], problems)
            pending_end = end
            continue
        # a declaration
        decl = " ".join(token.replace("TAVLEN_API", "", 1).split())
        decl = re.sub(r"\(\s+", "(", decl)
        name = re.search(r"(\w+)\s*\(", decl).group(1)
        if pending is None or pending.name != name:
            if pending is not None:
                problems.add("%s:%d: the block of %s is followed by the declaration of %s", HEADER, pending.line,
                             pending.name, name)
            problems.add("%s:%d: %s has no comment block (\"%s(arguments): what it does.\" above it)", HEADER,
                         line, name, name)
            call = Call(name, "", line)
            call.summary = "(no comment block)"
            if not sections:
                sections.append(Section("Calls", []))
        else:
            call = pending
            call.prelude = text[pending_end:start].strip("\n")
        call.declaration = decl
        sections[-1].calls.append(call)
        pending = None
    if pending is not None:
        problems.add("%s:%d: the block of %s is not followed by its declaration", HEADER, pending.line, pending.name)
    return intro, sections


def read_block(call, lines, problems):
    kept = []
    codes_text = None
    for para in paragraphs(lines):
        if para[0].startswith("Codes:"):
            if codes_text is not None:
                problems.add("%s:%d: %s has two Codes paragraphs", HEADER, call.line, call.name)
            codes_text = " ".join(l.strip() for l in para)[len("Codes:"):].strip()
        else:
            kept.append(para)
    call.text = []
    for i, para in enumerate(kept):
        if i:
            call.text.append("")
        call.text.extend(para)
    first = " ".join(l.strip() for l in kept[0]) if kept else ""
    call.summary = first_sentence(first)
    if not call.summary:
        problems.add("%s:%d: %s's block says nothing after its name", HEADER, call.line, call.name)
    elif len(call.summary) > SUMMARY_LIMIT:
        problems.add("%s:%d: the first sentence of %s's block has %d characters, above %d: it is the call's cell "
                     "in the table of calls, so keep it short", HEADER, call.line, call.name, len(call.summary),
                     SUMMARY_LIMIT)
    if codes_text is not None:
        codes_text = codes_text.rstrip(".")
        for entry in re.split(r";\s+(?=%s)" % CODE, codes_text):
            m = ENTRY_CODES.fullmatch(entry.strip())
            if not m:
                problems.add("%s:%d: %s: a Codes entry that does not start with a code: %r", HEADER, call.line,
                             call.name, entry)
                continue
            first_code, last_code, more, meaning = m.groups()
            if last_code:
                a, b = int(first_code), int(last_code)
                numbers = list(range(max(a, b), min(a, b) - 1, -1))
                written = "%s to %s" % (first_code, last_code)
            else:
                numbers = [int(first_code)] + [int(c) for c in re.findall(CODE, more or "")]
                written = ", ".join(str(n) for n in numbers)
            call.codes.append((written, numbers, meaning.strip()))


def first_sentence(text):
    """Up to the first ".", ";" or ":" before a space or the end, outside `code`."""
    in_code = False
    for i, c in enumerate(text):
        if c == "`":
            in_code = not in_code
        elif not in_code and c in ".;:" and (i + 1 == len(text) or text[i + 1] == " "):
            return text[:i]
    return text


def check_codes(sections, rows, problems):
    by_call = {}
    for code, name, meaning in rows:
        by_call.setdefault(name, {})[code] = meaning
    for section in sections:
        for call in section.calls:
            table = by_call.get(call.name, {})
            listed = [n for _, numbers, _ in call.codes for n in numbers]
            for n in sorted(set(listed) - set(table), reverse=True):
                problems.add("%s: %s lists the code %d, which the table of codes (%s) does not give it", HEADER,
                             call.name, n, TABLE)
            for n in sorted(set(table) - set(listed), reverse=True):
                problems.add("%s: %s's block does not list its code %d (%s)", HEADER, call.name, n, table[n])
            for n in sorted({n for n in listed if listed.count(n) > 1}):
                problems.add("%s: %s lists the code %d twice", HEADER, call.name, n)
            for written, numbers, meaning in call.codes:
                if not meaning and len(numbers) > 1 and " to " in written:
                    problems.add("%s: %s: the range %s needs words of its own", HEADER, call.name, written)
                if len(meaning) > CELL_LIMIT:
                    problems.add("%s: %s: the meaning of %s has %d characters, above %d", HEADER, call.name, written,
                                 len(meaning), CELL_LIMIT)
    return by_call


def anchor(title):
    """The anchor a heading gets on the usual Markdown hosts."""
    a = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
    return a


def cell(text):
    return text.replace("|", "\\|")


def check_markdown(where, lines, problems):
    """Text outside code spans must not hold what Markdown reads as HTML."""
    in_block = False
    for line in lines:
        if line.startswith("    ") and not line.lstrip().startswith(("-", "|")):
            continue
        if line.strip().startswith("```"):
            in_block = not in_block
            continue
        if in_block:
            continue
        prose = re.sub(r"`[^`]*`", "", line)
        tag = re.search(r"<[A-Za-z/][^>]*>", prose)
        if tag:
            problems.add("%s: %s: %s outside `code` would be read as HTML", HEADER, where, tag.group())


def render(intro, sections, by_call):
    out = ["<!-- Made by tools/calls_doc.py from the comments of include/tavlen.h and the table of codes in",
           "     src/base/codes.h. Edit those and run " + REGENERATE + "; do not edit this file. -->",
           "# Calls and codes", ""]
    out += intro + [""]
    out += ["Sections:", ""]
    for section in sections:
        out.append("- [%s](#%s)" % (section.title, anchor(section.title)))
    out.append("")
    for section in sections:
        out += ["## " + section.title, ""]
        if section.text:
            out += section.text + [""]
        if section.calls:
            out += ["| Call | Summary |", "|---|---|"]
            for call in section.calls:
                out.append("| [`%s`](#%s) | %s |" % (call.name, anchor(call.name), cell(call.summary)))
            out.append("")
        for call in section.calls:
            out += ["### " + call.name, "", "```c"]
            if call.prelude:
                out += call.prelude.split("\n")
            out += [call.declaration, "```", ""]
            if call.text:
                # The block's first line names the call: "`Name(arguments)`: what it does."
                out += ["`%s(%s)`: %s" % (call.name, call.arguments, call.text[0])] + call.text[1:] + [""]
            if call.codes:
                table = by_call.get(call.name, {})
                out += ["| Code | Meaning |", "|---|---|"]
                for written, numbers, meaning in call.codes:
                    if meaning or len(numbers) == 1:
                        out.append("| %s | %s |" % (written, cell(meaning or table.get(numbers[0], ""))))
                    else:
                        for n in numbers:
                            out.append("| %d | %s |" % (n, cell(table.get(n, ""))))
                out.append("")
    while out and not out[-1]:
        out.pop()
    return "\n".join(out) + "\n"


def build(root):
    problems = Problems()
    rows = table_rows(root)
    intro, sections = read_header(root, problems)
    by_call = check_codes(sections, rows, problems)
    check_markdown("the introduction", intro, problems)
    for section in sections:
        check_markdown(section.title, section.text, problems)
        for call in section.calls:
            check_markdown(call.name, call.text, problems)
            for written, _, meaning in call.codes:
                check_markdown(call.name, [meaning], problems)
    return render(intro, sections, by_call), problems


def named_codes(text):
    """The codes a text names, ranges expanded."""
    found = set()
    for first, last in re.findall(r"(?<![\w.])(%s)\s*(?:to|\.\.)\s*(%s)\b" % (CODE, CODE), text):
        a, b = int(first), int(last)
        found.update(range(min(a, b), max(a, b) + 1))
    found.update(int(n) for n in re.findall(r"(?<![\w.])(%s)\b" % CODE, text))
    return found


def check_named_codes(root, rows, made, problems):
    """The documents name only codes of the table, and the reference names all of them."""
    table = {}
    for code, name, _ in rows:
        table.setdefault(code, set()).add(name)
    header = (root / HEADER).read_text(encoding="utf-8")
    sources = {HEADER: "\n".join(re.findall(r"/\*.*?\*/", header, flags=re.S))}
    for doc in [root / "README.md", *sorted((root / "docs").glob("*.md"))]:
        name = str(doc.relative_to(root))
        if name != OUTPUT and doc.exists():
            sources[name] = doc.read_text(encoding="utf-8")
    for name, text in sources.items():
        for code in sorted(named_codes(text) - set(table), reverse=True):
            problems.add("%s names %d, which the table of codes does not have", name, code)
    for code in sorted(set(table) - named_codes(made), reverse=True):
        problems.add("the call reference does not name %d (%s): name it in a block or a section of %s", code,
                     ", ".join(sorted(table[code])), HEADER)


def check(root):
    made, problems = build(root)
    check_named_codes(root, table_rows(root), made, problems)
    committed_path = root / OUTPUT
    committed = committed_path.read_text(encoding="utf-8") if committed_path.exists() else ""
    for p in problems:
        print(p)
    if committed != made:
        print("%s is stale: it differs from what the header and the table of codes make. Run\n    %s\n"
              "and commit the result. The first differences:" % (OUTPUT, REGENERATE))
        diff = list(difflib.unified_diff(committed.splitlines(), made.splitlines(), "committed " + OUTPUT,
                                         "made", lineterm="", n=1))
        print("\n".join(diff[:40]))
        problems.add("stale")
    if problems:
        return 1
    print("%s is current, and every exported call has its block with the table's codes" % OUTPUT)
    return 0


def self_test(root):
    """Plants one fault at a time in a copy of the sources and expects the check to name it."""
    faults = [
        (HEADER, "TAVLEN_API int32_t LBL_GetErrState(void);",
         "TAVLEN_API int32_t LBL_GetErrState(void);\nTAVLEN_API int32_t LBL_Planted(void);",
         "LBL_Planted has no comment block"),
        (HEADER, "Codes: -3002", "Codes: -3002; -4996 planted", "LBL_SetDarkness lists the code -4996"),
        (TABLE, "inline constexpr Row kRows[] = {",
         'inline constexpr Row kRows[] = {\n    {-4997, "LBL_SetDarkness", Role::kOther, "planted"},',
         "LBL_SetDarkness's block does not list its code -4997"),
        (HEADER, "LBL_SetDarkness(darkness):", "LBL_SetDarkness(darkness): sends <darkness>:",
         "<darkness> outside `code`"),
        (OUTPUT, "# Calls and codes", "# Calls and codes, planted", "docs/calls.md is stale"),
        (HEADER, "#endif /* TAVLEN_H */", "/* -4998 */\n#endif /* TAVLEN_H */",
         "include/tavlen.h names -4998, which the table"),
        ("README.md", "# TAVLEN", "# TAVLEN\n\n-4990 to -4991", "README.md names -4991, which the table"),
        (TABLE, "inline constexpr Row kRows[] = {",
         'inline constexpr Row kRows[] = {\n    {-4995, "planted step", Role::kOther, "planted"},',
         "the call reference does not name -4995 (planted step)"),
    ]
    failed = 0
    for path, old, new, expected in faults:
        with tempfile.TemporaryDirectory() as tmp:
            copy = pathlib.Path(tmp)
            names = [HEADER, TABLE, "README.md"] + [str(d.relative_to(root)) for d in (root / "docs").glob("*.md")]
            for name in names:
                (copy / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(root / name, copy / name)
            target = copy / path
            text = target.read_text(encoding="utf-8")
            if old not in text:
                print("the self-test cannot plant its fault in %s: %r is not there" % (path, old))
                failed = 1
                continue
            target.write_text(text.replace(old, new, 1), encoding="utf-8")
            if path != OUTPUT:
                # Only the planted fault, not staleness, should make the check fail.
                made, _ = build(copy)
                (copy / OUTPUT).write_text(made, encoding="utf-8")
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
    mode, output = "write", None
    while args and args[0].startswith("--"):
        flag = args.pop(0)
        if flag == "--output":
            output = pathlib.Path(args.pop(0))
        elif flag in ("--check", "--self-test"):
            mode = flag[2:]
        else:
            raise SystemExit(__doc__)
    root = pathlib.Path(args[0] if args else pathlib.Path(__file__).resolve().parent.parent).resolve()
    if mode == "check":
        return check(root)
    if mode == "self-test":
        return self_test(root)
    made, problems = build(root)
    for p in problems:
        print("warning: " + p, file=sys.stderr)
    target = output or root / OUTPUT
    target.parent.mkdir(parents=True, exist_ok=True)
    if not target.exists() or target.read_text(encoding="utf-8") != made:
        target.write_text(made, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
