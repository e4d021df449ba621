#!/usr/bin/python3
"""Peer check of the BMP to PCX conversion with Pillow and ImageMagick.

  pcx_peer.py write DIR   writes BMP inputs with Pillow (1-bit and 24-bit, odd
                          widths, bottom-up and top-down, both palette orders)
                          and DIR/manifest.txt: one "file rotation" per line
  pcx_peer.py check DIR   reads every converted DIR/<file>.<rotation>.pcx with
                          ImageMagick, and with Pillow where Pillow can, and
                          compares its pixels with the BMP's, as Pillow reads
                          it, thresholded and turned

Pillow takes the length of a PCX line from the image width (rounded up to an
even byte count), not from the header's bytes per line, so it reads only the
files whose lines have no more padding than that (widths 25 to 32, 57 to 64).
ImageMagick follows the header and reads them all, but it shows a set bit
of a one-bit PCX as black whatever the palette says, where Pillow (and the
printer) take a 0 bit as the dark dot: its picture is compared as a negative.

Between the two, e2e_pcx_tests (PcxPeer.ConvertsTheManifest) converts the
files with the library.
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys

from PIL import Image


def pillow_bmp(image):
    out = io.BytesIO()
    image.save(out, "BMP")
    return bytearray(out.getvalue())


def rows_of(bmp):
    offset = struct.unpack_from("<I", bmp, 10)[0]
    width, height = struct.unpack_from("<ii", bmp, 18)
    bits = struct.unpack_from("<H", bmp, 28)[0]
    stride = (width * bits + 31) // 32 * 4
    return offset, stride, height


def top_down(bmp):
    """The same picture with its rows stored from the top."""
    offset, stride, height = rows_of(bmp)
    rows = [bmp[offset + i * stride:offset + (i + 1) * stride] for i in range(height)]
    out = bytearray(bmp[:offset]) + b"".join(reversed(rows))
    struct.pack_into("<i", out, 22, -height)
    return out


def swapped_palette(bmp):
    """A 1-bit BMP with its two palette entries swapped and every pixel bit
    flipped: the same picture, white as entry 0."""
    offset, stride, height = rows_of(bmp)
    info = struct.unpack_from("<I", bmp, 14)[0]
    out = bytearray(bmp)
    p = 14 + info
    out[p:p + 4], out[p + 4:p + 8] = bmp[p + 4:p + 8], bmp[p:p + 4]
    for i in range(offset, offset + stride * height):
        out[i] ^= 0xFF
    return out


def write(directory):
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(1234)
    cases = []

    def add(name, data, rotations):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
        for r in rotations:
            cases.append((name, r))

    for w, h in [(1, 1), (7, 5), (30, 4), (33, 9), (64, 3), (65, 3)]:
        one = Image.new("1", (w, h), 1)
        for y in range(h):
            for x in range(w):
                if rng.random() < 0.4:
                    one.putpixel((x, y), 0)
        bmp = pillow_bmp(one)
        add(f"one_{w}x{h}.bmp", bmp, [0, 1, 2, 3])
        add(f"one_{w}x{h}_top_down.bmp", top_down(bmp), [0, 1])
        add(f"one_{w}x{h}_white_first.bmp", swapped_palette(bmp), [0, 3])

    for w, h in [(10, 2), (37, 13), (3, 40), (27, 60)]:
        rgb = Image.new("RGB", (w, h))
        for y in range(h):
            for x in range(w):
                rgb.putpixel((x, y), tuple(rng.randrange(256) for _ in range(3)))
        bmp = pillow_bmp(rgb)
        add(f"rgb_{w}x{h}.bmp", bmp, [0, 1, 2, 3, 7])
        add(f"rgb_{w}x{h}_top_down.bmp", top_down(bmp), [0, 2])

    # Greys on both sides of the threshold, and pure colours.
    ramp = Image.new("RGB", (20, 2))
    for x in range(20):
        ramp.putpixel((x, 0), (118 + x,) * 3)
    for x, c in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 0, 0), (255, 255, 255)]):
        ramp.putpixel((x, 1), c)
    add("rgb_threshold.bmp", pillow_bmp(ramp), [0])

    with open(os.path.join(directory, "manifest.txt"), "w") as f:
        for name, r in cases:
            f.write(f"{name} {r}\n")


def dark_grid(bmp_path):
    """Dark dots of the BMP as Pillow reads it: luminance below 128."""
    image = Image.open(bmp_path).convert("RGB")
    w, h = image.size
    px = image.load()
    return w, h, [[(30 * px[x, y][0] + 59 * px[x, y][1] + 11 * px[x, y][2]) // 100 < 128 for x in range(w)]
                  for y in range(h)]


def turned(w, h, grid, rotation):
    if rotation == 1:  # a quarter turn clockwise
        return h, w, [[grid[h - 1 - c][r] for c in range(h)] for r in range(w)]
    if rotation == 2:
        return w, h, [[grid[h - 1 - r][w - 1 - c] for c in range(w)] for r in range(h)]
    if rotation == 3:
        return h, w, [[grid[c][w - 1 - r] for c in range(h)] for r in range(w)]
    return w, h, grid


def compare(w, h, grid, size, dark):
    """None when the reader saw the expected picture, else what differs."""
    if size != (w, h):
        return f"size {size}, expected {(w, h)}"
    wrong = [(x, y) for y in range(h) for x in range(w) if dark(x, y) != grid[y][x]]
    return f"{len(wrong)} dots differ, first at {wrong[0]}" if wrong else None


def read_with_imagemagick(convert, path):
    """Size and dark test of the picture that ImageMagick reads (as a PGM)."""
    out = subprocess.run([convert, path, "pgm:-"], check=True, capture_output=True).stdout
    fields = out.split(maxsplit=4)
    if fields[0] != b"P5":
        raise ValueError("not a PGM")
    w, h, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    data = fields[4]
    if maxval >= 256 or len(data) != w * h:
        raise ValueError("unexpected PGM layout")
    # Its black is our light dot: see the note at the top.
    return (w, h), lambda x, y: data[y * w + x] >= (maxval + 1) // 2


def read_with_pillow(path):
    image = Image.open(path)
    image.load()
    if image.format != "PCX" or image.mode != "1":
        raise ValueError(f"format {image.format}, mode {image.mode}")
    px = image.load()
    # A 0 bit, which these files use for a dark dot, is black to Pillow.
    return image.size, lambda x, y: px[x, y] == 0


def pillow_reads(width):
    ours = (width + 31) // 32 * 4
    pillows = (width + 7) // 8
    return ours == pillows + pillows % 2


def check(directory):
    convert = shutil.which("convert-im6.q16") or shutil.which("convert")
    if convert is None:
        print("ImageMagick's convert is missing")
        return 1
    failures = 0
    reads = 0
    with open(os.path.join(directory, "manifest.txt")) as f:
        cases = [line.split() for line in f if line.strip()]
    for name, rotation in cases:
        rotation = int(rotation)
        pcx_path = os.path.join(directory, f"{name}.{rotation}.pcx")
        w, h, grid = turned(*dark_grid(os.path.join(directory, name)), rotation)
        readers = [("ImageMagick", lambda: read_with_imagemagick(convert, pcx_path))]
        if pillow_reads(w):
            readers.append(("Pillow", lambda: read_with_pillow(pcx_path)))
        for reader, read in readers:
            try:
                problem = compare(w, h, grid, *read())
            except (OSError, ValueError, subprocess.CalledProcessError) as e:
                problem = f"cannot be read: {e}"
            reads += 1
            if problem:
                failures += 1
                print(f"FAIL {reader}: {name} rotation {rotation}: {problem}")
    print(f"{len(cases)} converted files, {reads} reads, {failures} failed")
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        sys.exit(__doc__)
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
