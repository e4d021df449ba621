#!/usr/bin/python3
"""The lines of script_lines.tsv as the library drew them, against other
tools' answers.

  script_lines.py check DIR            DIR/<name>.pcx, the Linux library's
        graphics (e2e_truetype_tests, TrueTypePeer.WritesTheScriptLines),
        against a picture of each line made without the library: each
        character's face chosen with fontconfig's tools (the face asked for
        when fc-query says it has the character, else the one fc-match
        offers for it, else the face asked for, which draws its
        missing-glyph box; marks and format characters stay with the
        character before them), the line's runs (one level, one face) and
        their order from FriBidi's reference program (fribidi --ltr), each
        run drawn by HarfBuzz's renderer (hb-view, the run's face at 32 dots
        to the em, right to left at odd levels; Latin, Greek, Cyrillic and
        script-less runs without kerning and ligatures), the runs set side
        by side on one baseline.
  script_lines.py beside DLLDIR SODIR  the DLL's graphics under wine beside
        the Linux library's: the lines the table marks "-" must agree; the
        others are printed with what wine draws differently from Windows.

Agreement is the share of ink that has ink of the other picture within one
dot (both ways), at the best shift of up to 3 dots after both are cropped to
their ink. hb-view draws with antialiasing and no hinting, the library one
bit per dot with hinting: a well-drawn line agrees above 0.9; lines drawn
one glyph per character in memory order agree about 0.2 to 0.7.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unicodedata

from PIL import Image, ImageChops, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 32
# The least agreement, over the whole line and over its worst stretch, of
# the library with the reference and of the DLL with the library.
AGREE, AGREE_LOCAL = 0.97, 0.9
# FreeType load flags: no bitmaps, hinted for one bit per dot.
HINTED = 0x8 | (2 << 16)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def unescape(text):
    return re.sub(r"\\u([0-9a-fA-F]{4})|\\U([0-9a-fA-F]{8})", lambda m: chr(int(m.group(1) or m.group(2), 16)),
                  text)


def table():
    rows = []
    with open(os.path.join(HERE, "script_lines.tsv"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, face, text, wine = line.split("\t")
            rows.append((name, face, unescape(text), wine))
    return rows


# ---- pictures as ink masks (255 = ink)

def ink(image):
    mask = image.convert("L").point(lambda v: 255 if v < 128 else 0)
    box = mask.getbbox()
    return mask.crop(box) if box else None


def pcx_ink(path):
    return ink(Image.open(path))


def count(mask):
    return mask.histogram()[255]


def hits(a, b):
    """The ink of a that has ink of b within one dot."""
    return ImageChops.multiply(a, b.filter(ImageFilter.MaxFilter(3)))


def agreement(a, b):
    """The agreement of the two masks at their best shift: the share of all
    ink that has ink of the other within one dot, over the whole line and
    the lowest over any stretch of 24 dots of it (a misplaced mark or vowel
    sign, or a run in the wrong place, shows there)."""
    if a is None or b is None:
        return 0.0, 0.0
    w, h = max(a.width, b.width) + 8, max(a.height, b.height) + 8
    pa = Image.new("L", (w, h))
    pa.paste(a, (4, 4))
    total = count(a) + count(b)
    best = (-1.0, None, None)
    for dx in range(-3, 4):
        for dy in range(-3, 4):
            pb = Image.new("L", (w, h))
            pb.paste(b, (4 + dx, 4 + dy))
            ha, hb = hits(pa, pb), hits(pb, pa)
            score = (count(ha) + count(hb)) / total
            if score > best[0]:
                best = (score, (pa, pb), (ha, hb))
    score, (pa, pb), (ha, hb) = best
    worst = 1.0
    for x in range(0, max(1, w - 24 + 1), 8):
        box = (x, 0, x + 24, h)
        ink_here = count(pa.crop(box)) + count(pb.crop(box))
        if ink_here >= 40:
            worst = min(worst, (count(ha.crop(box)) + count(hb.crop(box))) / ink_here)
    return score, worst


# ---- fontconfig's answers

def run(args, text=None):
    return subprocess.run(args, input=text, capture_output=True, text=True, check=True).stdout


def match(family, char=None):
    pattern = f"{family}:weight=80:slant=0:scalable=true"
    if char is not None:
        pattern += f":color=false:charset={ord(char):x}"
    return run(["fc-match", "--format=%{file}", pattern])


coverage_of = {}


def covers(path, char):
    if path not in coverage_of:
        ranges = []
        for part in run(["fc-query", "--format=%{charset}", path]).split():
            lo, _, hi = part.partition("-")
            ranges.append((int(lo, 16), int(hi or lo, 16)))
        coverage_of[path] = ranges
    c = ord(char)
    return any(lo <= c <= hi for lo, hi in coverage_of[path])


def faces_of(family, text):
    primary = match(family)
    taken, faces = [], []
    for i, c in enumerate(text):
        if i > 0 and (unicodedata.category(c) == "Cf" or
                      (unicodedata.category(c) in ("Mn", "Mc", "Me") and covers(faces[-1], c))):
            faces.append(faces[-1])
        elif covers(primary, c):
            faces.append(primary)
        else:
            face = next((t for t in taken if covers(t, c)), None)
            if face is None:
                offered = match(family, c)
                face = offered if offered != primary and covers(offered, c) else primary
                if face != primary:
                    taken.append(face)
            faces.append(face)
    return faces


# ---- FriBidi's levels and order

def levels_and_order(text):
    out = run(["fribidi", "--ltr", "--nopad", "--nobreak", "--vtol", "--levels", "--novisual"], text + "\n")
    vtol, levels = [list(map(int, line.split())) for line in out.strip("\n").split("\n")[:2]]
    visual = [0] * len(text)
    for v, logical in enumerate(vtol):
        visual[logical] = v
    return levels, visual


# ---- HarfBuzz's pictures

def ascender(path):
    """HarfBuzz's ascender of the face in dots at SIZE: OS/2's typographic
    ascender when the face asks for it, else the hhea one."""
    data = open(path, "rb").read()
    tables = {}
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = offset
    upem = struct.unpack(">H", data[tables[b"head"] + 18:tables[b"head"] + 20])[0]
    asc = struct.unpack(">h", data[tables[b"hhea"] + 4:tables[b"hhea"] + 6])[0]
    if b"OS/2" in tables:
        os2 = tables[b"OS/2"]
        selection, = struct.unpack(">H", data[os2 + 62:os2 + 64])
        typo, = struct.unpack(">h", data[os2 + 68:os2 + 70])
        if selection & 0x80 and typo:
            asc = typo
    return asc * SIZE / upem


def plain(text):
    """A run without letters of scripts other than Latin, Greek, Cyrillic."""
    return all(not unicodedata.category(c).startswith("L") or
               unicodedata.name(c, "").split(" ")[0] in ("LATIN", "GREEK", "CYRILLIC") for c in text)


def hb_view(path, text, rtl, folder):
    out = os.path.join(folder, "run.png")
    args = ["hb-view", f"--font-file={path}", f"--font-size={SIZE}", "--font-funcs=ft", f"--ft-load-flags={HINTED}", "--margin=0", "--output-format=png",
            f"--output-file={out}", "--direction=" + ("rtl" if rtl else "ltr")]
    if plain(text):
        args.append("--features=-kern,-liga,-clig,-calt")
    subprocess.run(args + ["--", text], check=True, capture_output=True)
    image = Image.open(out)
    image.load()
    return image.convert("L")


def reference(family, text, folder):
    faces = faces_of(family, text)
    levels, visual = levels_and_order(text)
    runs, start = [], 0
    for i in range(1, len(text) + 1):
        if i == len(text) or levels[i] != levels[start] or faces[i] != faces[start]:
            runs.append((min(visual[start], visual[i - 1]), start, i))
            start = i
    pieces = [(hb_view(faces[s], text[s:e], levels[s] % 2 == 1, folder), ascender(faces[s]))
              for _, s, e in sorted(runs)]
    base = max(a for _, a in pieces)
    depth = max(p.height - a for p, a in pieces)
    line = Image.new("L", (sum(p.width for p, _ in pieces) + 1, int(base + depth) + 2), 255)
    x = 0
    for p, a in pieces:
        line.paste(p, (x, round(base - a)))
        x += p.width
    return ink(line)


def check_lines(folder):
    with tempfile.TemporaryDirectory() as scratch:
        for name, family, text, _ in table():
            ours = pcx_ink(os.path.join(folder, name + ".pcx"))
            whole, worst = agreement(ours, reference(family, text, scratch))
            print(f"{name}: {whole:.3f}, worst stretch {worst:.3f}")
            check(whole >= AGREE and worst >= AGREE_LOCAL,
                  f"{name}: agrees with the reference by {whole:.3f} (worst stretch {worst:.3f}), "
                  f"below {AGREE} ({AGREE_LOCAL})")


def beside(dll, so):
    for name, _, _, wine in table():
        whole, worst = agreement(pcx_ink(os.path.join(dll, name + ".pcx")), pcx_ink(os.path.join(so, name + ".pcx")))
        if wine == "-":
            print(f"{name}: {whole:.3f}, worst stretch {worst:.3f}")
            check(whole >= AGREE and worst >= AGREE_LOCAL,
                  f"{name}: the DLL agrees with the .so by {whole:.3f} (worst stretch {worst:.3f}), "
                  f"below {AGREE} ({AGREE_LOCAL})")
        else:
            print(f"{name}: {whole:.3f}, worst stretch {worst:.3f} ({wine})")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        check_lines(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "beside":
        beside(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)
