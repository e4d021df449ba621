#!/usr/bin/python3
"""Peer check of the tool's PNG previews: Pillow reads the PNG and the
graphic the library sent, and every dot must match.

  png_peer.py gd  PNG CAPTURE MARGIN   the first binary graphic (GD) in a capture file
  png_peer.py gm  PNG CAPTURE MARGIN   the first PCX graphic (GM) in a capture file
  png_peer.py gd-rows PNG CAPTURE MARGIN   the first GD graphic, as wide as its rows of whole bytes
  png_peer.py pcx PNG PCX MARGIN       a PCX file
  png_peer.py bmp PNG BMP MARGIN       the dark pixels of a BMP (no rotation)
  png_peer.py dir DIR                  the previews that CliPreviewsForThePeer wrote
                                       into DIR: every check above, and zxing-cpp
                                       decodes the QR preview

MARGIN is the white border in dots. Exits 0 when they match.
"""
import io
import re
import sys

from PIL import Image


def dark_png(path, margin):
    im = Image.open(path).convert("L")
    w, h = im.size
    px = im.load()
    for x in range(w):
        for y in range(h):
            inside = margin <= x < w - margin and margin <= y < h - margin
            if not inside and px[x, y] != 255:
                sys.exit(f"{path}: margin dot ({x}, {y}) is not white")
    return {(x - margin, y - margin) for x in range(margin, w - margin) for y in range(margin, h - margin)
            if px[x, y] < 128}, (w - 2 * margin, h - 2 * margin)


def dark_gd(capture):
    data = open(capture, "rb").read()
    m = re.search(rb'GD"([^"]*)"(\d+),(\d+),', data)
    if not m:
        sys.exit("no GD command in the capture file")
    row_bytes, rows = int(m.group(2)), int(m.group(3))
    bits = data[m.end():m.end() + row_bytes * rows]
    dots = {(x, y) for y in range(rows) for x in range(row_bytes * 8)
            if bits[y * row_bytes + x // 8] >> (7 - x % 8) & 1}
    return dots, (rows, rows)


def dark_image(im):
    im = im.convert("L")
    px = im.load()
    w, h = im.size
    return {(x, y) for x in range(w) for y in range(h) if px[x, y] < 128}, (w, h)


def dark_gm(capture):
    data = open(capture, "rb").read()
    m = re.search(rb'GM"([^"]*)"(\d+)\r\n', data)
    if not m:
        sys.exit("no GM command in the capture file")
    pcx = data[m.end():m.end() + int(m.group(2))]
    return dark_image(Image.open(io.BytesIO(pcx)))


def compare(kind, png, other, margin):
    got, got_size = dark_png(png, margin)
    if kind == "gd":
        want, want_size = dark_gd(other)
    elif kind == "gd-rows":
        want, (rows, _) = dark_gd(other)
        data = open(other, "rb").read()
        row_bytes = int(re.search(rb'GD"[^"]*"(\d+),', data).group(1))
        want_size = (row_bytes * 8, rows)
    elif kind == "gm":
        want, want_size = dark_gm(other)
    else:
        want, want_size = dark_image(Image.open(other))
    if got_size != want_size:
        sys.exit(f"size {got_size} in the PNG, {want_size} sent")
    if not want:
        sys.exit("the graphic has no dark dot")
    if got != want:
        diff = sorted(got ^ want)[:10]
        sys.exit(f"{len(got ^ want)} dots differ, first {diff}")
    print(f"{kind}: {len(want)} dark dots match")


def check_dir(directory):
    import os
    import subprocess
    os.chdir(directory)
    compare("gd", "qr.png", "qr.capture", 4 * 3)
    compare("gm", "text.png", "text.capture", 2)
    compare("pcx", "logo.png", "logo.pcx", 0)
    compare("bmp", "logo.png", "logo.bmp", 0)
    read = subprocess.run(["/usr/bin/ZXingReader", "qr.png"], capture_output=True, text=True)
    if 'Text:       "https://example.com/tavlen?id=7"' not in read.stdout:
        sys.exit("zxing-cpp does not read the QR preview: " + read.stdout + read.stderr)
    print("qr: zxing-cpp reads the text back")


if sys.argv[1] == "dir":
    check_dir(sys.argv[2])
else:
    compare(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]))
