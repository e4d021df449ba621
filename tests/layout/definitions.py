#!/usr/bin/python3
"""Every function is defined beside its declaration.

A function (or member function) that src/X.h declares and does not define
must be defined in src/X.cpp: a header whose functions are defined in some
other file hides a dependency (that file includes the header back, and the
header's readers call into it without including it). The seam
src/platform/platform.h is the one header of this kind by design: its
functions are the backends' and the fake platform's, and they keep a rule of
their own. Each section of the seam ends its heading with a group's name in
parentheses; each backend (src/platform/posix, src/platform/win32 and the
fake platform) has a file of that name for every group and defines each
seam function in its group's file; the README's and the fake's lists of the
groups name the same groups.

Reads declarations and definitions at namespace scope (column 0, as the tree
is formatted) and member declarations inside class bodies; prints each
function declared in one file and defined in another, and exits 1.

    definitions.py SRC_DIR [FAKE_DIR README]
    definitions.py --self-test SRC_DIR [FAKE_DIR README]   # the check sees planted faults
"""
import os
import re
import shutil
import sys
import tempfile

SEAM = "platform/platform.h"
BACKENDS = ("platform/posix", "platform/win32")
HEADING = re.compile(r"^// ---- (.+?) -*\s*$")
NAMESPACE_OPEN = re.compile(r"^(?:inline\s+)?namespace\s*([\w:]*)\s*\{")
NAMESPACE_CLOSE = re.compile(r"^\}\s*//\s*namespace")
CLASS_OPEN = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(\w+)[^;]*\{\s*$")
NAME = re.compile(r"(~?[A-Za-z_]\w*(?:::~?[A-Za-z_]\w*)*)\s*\(")
SKIP_START = ("#", "//", "using ", "typedef ", "static_assert", "return ", "extern \"C\"", "template <class... ",
              "friend ", "enum ", "case ", "default:")
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "static_assert",
            "operator", "noexcept", "defined", "__attribute__", "requires"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    out = []
    for line in text.split("\n"):
        # Line comments, leaving strings alone well enough for this tree.
        i = line.find("//")
        while i >= 0 and line.count('"', 0, i) % 2 == 1:
            i = line.find("//", i + 1)
        out.append(line if i < 0 else line[:i])
    return out


def close_paren(text, start):
    """Index just past the parenthesis that closes the one at `start`."""
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return i + 1
    return -1


def scan(path, rel):
    """(declarations, definitions): qualified function names of one file."""
    raw = open(path, encoding="utf-8").read()
    lines = strip_comments(raw)
    closes = {n for n, line in enumerate(raw.split("\n")) if NAMESPACE_CLOSE.match(line)}
    declared, defined = [], []
    spaces = []     # the names of each open namespace; [""] for an anonymous one
    classes = []    # (name, indent of its members)
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        m = NAMESPACE_OPEN.match(line)
        if m:
            spaces.append(m.group(1).split("::") if m.group(1) else [""])
            i += 1
            continue
        if i in closes:
            if spaces:
                spaces.pop()
            i += 1
            continue
        indent = len(line) - len(line.lstrip())
        if classes and line.startswith(" " * (classes[-1][1] - 4) + "};") and indent == classes[-1][1] - 4:
            classes.pop()
            i += 1
            continue
        m = CLASS_OPEN.match(stripped)
        if m and (indent == 0 or (classes and indent == classes[-1][1])):
            classes.append((m.group(1), indent + 4))
            i += 1
            continue
        at_scope = (indent == 0 and not classes) or (classes and indent == classes[-1][1])
        if not at_scope or not stripped or stripped.startswith(SKIP_START) or "=" in stripped.split("(")[0]:
            i += 1
            continue
        # The statement up to its end: a ';' or a '{' outside parentheses.
        text = stripped
        j = i
        m = NAME.search(text)
        while m is None and j + 1 < len(lines) and not text.rstrip().endswith((";", "{", "}")):
            j += 1
            text += " " + lines[j].strip()
            m = NAME.search(text)
        if m is None or m.group(1).split("::")[-1].lstrip("~") in KEYWORDS:
            i = j + 1
            continue
        end = close_paren(text, m.end() - 1)
        while end < 0 and j + 1 < len(lines):
            j += 1
            text += " " + lines[j].strip()
            end = close_paren(text, m.end() - 1)
        if end < 0:
            i = j + 1
            continue
        rest = text[end:].strip()
        while not rest and j + 1 < len(lines):
            j += 1
            rest = lines[j].strip()
        if [""] in spaces:
            i = j + 1
            continue  # a file's own helpers
        prefix = [part for space in spaces for part in space] + [c for c, _ in classes]
        name = "::".join(prefix + [m.group(1)])
        if re.match(r"^(const\s*)?(noexcept\s*)?(override\s*)?;", rest):
            if "operator" not in text[:m.start()]:
                declared.append(name)
        elif re.match(r"^(const\s*)?(noexcept\s*)?(override\s*)?(\{|:[^:])", rest) or rest.startswith("->"):
            defined.append(name)
        i = j + 1
    return declared, defined


def files_under(root, exts):
    for folder, _, names in os.walk(root):
        for n in sorted(names):
            if n.endswith(exts):
                full = os.path.join(folder, n)
                yield full, os.path.relpath(full, root).replace(os.sep, "/")


def seam_groups(src):
    """The seam's functions by group, in the order of the sections."""
    groups, group = {}, None
    for line in open(os.path.join(src, SEAM), encoding="utf-8").read().split("\n"):
        h = HEADING.match(line)
        if h:
            named = re.search(r"\((\w+)\)$", h.group(1))
            group = named.group(1) if named else None
            if group:
                groups.setdefault(group, set())
            continue
        if group is None or line.startswith((" ", "//", "#", "}")):
            continue
        m = NAME.search(line)
        if m and "=" not in line.split("(")[0] and not line.startswith(("using ", "template", "struct", "enum")):
            groups[group].add(m.group(1))
    return groups


def listed_groups(path, opening):
    """The group names the text at `path` lists after `opening`, up to the
    closing parenthesis or semicolon."""
    text = " ".join(open(path, encoding="utf-8").read().split())
    at = text.find(opening)
    if at < 0:
        return None
    rest = text[at + len(opening):]
    end = min(i for i in (rest.find(")"), rest.find(";"), len(rest)) if i >= 0)
    return {w.strip("`,. ") for w in rest[:end].replace("//", " ").split() if w.strip("`,. ")}


def seam_problems(src, fake, readme):
    problems = []
    groups = seam_groups(src)
    if not groups:
        return ["platform.h: no section names its group"]
    places = [os.path.join(src, b) for b in BACKENDS] + ([fake] if fake else [])
    for place in places:
        shown = os.path.relpath(place, os.path.dirname(os.path.abspath(src))).replace(os.sep, "/")
        for group in groups:
            if not os.path.exists(os.path.join(place, group + ".cpp")):
                problems.append(f"{shown}: no file {group}.cpp for the seam's \"{group}\" group")
        for full, rel in files_under(place, (".cpp",)):
            _, defined = scan(full, rel)
            here = os.path.splitext(os.path.basename(rel))[0]
            for name in defined:
                parts = name.split("::")
                if parts[:2] != ["tavlen", "platform"] or len(parts) != 3:
                    continue
                owners = [g for g, names in groups.items() if parts[2] in names]
                if owners and here not in owners:
                    problems.append(f"{shown}/{rel}: {parts[2]} of the seam's \"{owners[0]}\" group is defined "
                                    f"in the \"{here}\" file")
    lists = []
    if fake:
        lists.append((os.path.join(fake, "fake_platform.h"), "named after the seam's groups ("))
    if readme:
        lists.append((readme, "with one file per group in each ("))
    for path, opening in lists:
        named = listed_groups(path, opening)
        if named != set(groups):
            problems.append(f"{os.path.basename(path)}: lists the groups {sorted(named or [])}, the seam has "
                            f"{sorted(groups)}")
    return problems


def problems_in(src, fake=None, readme=None):
    problems = []
    decl_at, defs_at = {}, {}
    for full, rel in files_under(src, (".h", ".cpp")):
        declared, defined = scan(full, rel)
        for name in declared:
            decl_at.setdefault(name, set()).add(rel)
        for name in defined:
            defs_at.setdefault(name, set()).add(rel)
    for name, headers in sorted(decl_at.items()):
        for header in sorted(headers):
            if not header.endswith(".h") or header == SEAM:
                continue
            homes = {header, header[:-2] + ".cpp"}
            where = defs_at.get(name, set())
            if where and not (where & homes):
                problems.append(f"{header}: {name} is defined in {', '.join(sorted(where))}, not beside it")
    problems += seam_problems(src, fake, readme)
    if not decl_at:
        problems.append("no declarations found")
    return problems


def self_test(src, fake=None, readme=None):
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "src")
        shutil.copytree(src, copy)
        # A function of serial.h defined in usb.cpp, and a member of
        # ReadBackRing (ring.h) defined in read_back.cpp.
        with open(os.path.join(copy, "transport", "serial.h"), "a", encoding="utf-8") as f:
            f.write("\nnamespace tavlen {\n\nint PlantedAway(int x);\n\n}  // namespace tavlen\n")
        with open(os.path.join(copy, "transport", "usb.cpp"), "a", encoding="utf-8") as f:
            f.write("\nnamespace tavlen {\n\nint PlantedAway(int x) { return x; }\n\n}  // namespace tavlen\n")
        ring = os.path.join(copy, "transport", "ring.h")
        text = open(ring, encoding="utf-8").read()
        text = text.replace("    void Commit(std::uint32_t count);",
                            "    void Commit(std::uint32_t count);\n    void PlantedMember();")
        open(ring, "w", encoding="utf-8").write(text)
        with open(os.path.join(copy, "transport", "read_back.cpp"), "a", encoding="utf-8") as f:
            f.write("\nnamespace tavlen {\n\nvoid ReadBackRing::PlantedMember() {}\n\n}  // namespace tavlen\n")
        # A seam call of the sockets group defined in the backend's threads
        # file, and a README that lists a group the seam lacks.
        seam = os.path.join(copy, SEAM)
        text = open(seam, encoding="utf-8").read()
        open(seam, "w", encoding="utf-8").write(text.replace("void StopSockets();",
                                                             "void StopSockets();\nvoid PlantedStop();"))
        with open(os.path.join(copy, "platform", "posix", "threads.cpp"), "a", encoding="utf-8") as f:
            f.write("\nnamespace tavlen::platform {\n\nvoid PlantedStop() {}\n\n}  // namespace tavlen::platform\n")
        planted_readme = None
        if readme:
            planted_readme = os.path.join(tmp, "README.md")
            text = open(readme, encoding="utf-8").read()
            open(planted_readme, "w", encoding="utf-8").write(
                re.sub(r"(with\s+one\s+file\s+per\s+group\s+in\s+each\s+\()", r"\1`planted`, ", text))
        found = problems_in(copy, fake, planted_readme)
        wanted = ["tavlen::PlantedAway is defined in transport/usb.cpp",
                  "tavlen::ReadBackRing::PlantedMember is defined in transport/read_back.cpp",
                  "PlantedStop of the seam's \"sockets\" group is defined in the \"threads\" file"]
        if readme:
            wanted.append("README.md: lists the groups")
        missing = [w for w in wanted if not any(w in p for p in found)]
        clean = problems_in(src, fake, readme)
        if missing or len(found) != len(clean) + len(wanted):
            print("the check missed planted faults:", missing, "found:", found)
            return 1
    return 0


def main(argv):
    if argv[1:2] == ["--self-test"]:
        return self_test(*argv[2:5])
    problems = problems_in(*argv[1:4])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
