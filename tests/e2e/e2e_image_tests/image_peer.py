#!/usr/bin/python3
"""Pictures for the picture calls' end-to-end tests, and the dots expected.

  image_peer.py DIR

writes pictures of known content in every format into DIR (Pillow, and
ImageMagick for the BMP depths Pillow does not write), and DIR/cases.txt: one
case per line,

  name file widthDots heightDots rotation mode codes tolerance W H bits

and DIR/pixels.txt: the pixels Pillow decoded from some of the files, for the
calls that take pictures from memory, one file a line,

  file raw width height format stride

raw holds the rows (format bytes a pixel: 1 grey, 3 RGB, 4 RGBA; each row
stride bytes, padded with bytes of 0). Every case of that file must give its
dots exactly from these pixels (they are the pixels its dots came from).

codes: the accepted results, comma-separated; tolerance: dots that may differ
(JPEG decoders may differ in their last bit); W x H the expected bitmap and
bits its dots row by row as 0 and 1 ("-" for refusals). The expected dots are
computed here, independently of the library, from the pixels Pillow reads
back from each written file: luminance (30 R + 59 G + 11 B) // 100 over
white by alpha, mean over each dot's exact area, rounded half up, then the
threshold (a dot where the grey is below it) and the turn.
"""
import os
import struct
import subprocess
import sys
import zlib
from fractions import Fraction
from math import ceil, floor

from PIL import Image

W0, H0 = 48, 32


def content(transparent_corner):
    """Black and white 8 x 8 blocks on the left, a grey ramp on the right,
    and a black top-left corner that is fully transparent."""
    img = Image.new("RGBA", (W0, H0))
    for y in range(H0):
        for x in range(W0):
            if x < 24:
                v = 0 if ((x // 8) + (y // 8)) % 2 == 0 else 255
                c = (v, v, v)
            else:
                t = (x - 24) * 255 // 23
                c = (t, (t * 3 + y * 5) % 256, 255 - t)
            a = 255
            if transparent_corner and x < 8 and y < 8:
                c, a = (0, 0, 0), 0
            img.putpixel((x, y), c + (a,))
    return img


def two_tone():
    img = Image.new("RGB", (30, 20), (210, 210, 210))
    for y in range(20):
        for x in range(30):
            if (x * 7 + y * 3) % 11 < 4:
                img.putpixel((x, y), (150, 150, 150))
    return img


def luminance(p):
    r, g, b, a = p
    l = (30 * r + 59 * g + 11 * b) // 100
    return (l * a + 255 * (255 - a) + 127) // 255


def greys(path):
    img = Image.open(path)
    img.seek(0)
    img = img.convert("RGBA")
    w, h = img.size
    px = img.load()
    return [[luminance(px[x, y]) for x in range(w)] for y in range(h)], w, h


def scaled(lum, w, h, sw, sh):
    if (sw, sh) == (w, h):
        return lum
    out = []
    for Y in range(sh):
        y0, y1 = Fraction(Y * h, sh), Fraction((Y + 1) * h, sh)
        row = []
        for X in range(sw):
            x0, x1 = Fraction(X * w, sw), Fraction((X + 1) * w, sw)
            s = Fraction(0)
            for j in range(floor(y0), ceil(y1)):
                oy = min(y1, j + 1) - max(y0, j)
                for i in range(floor(x0), ceil(x1)):
                    ox = min(x1, i + 1) - max(x0, i)
                    s += lum[j][i] * ox * oy
            mean = s / ((x1 - x0) * (y1 - y0))
            row.append(floor(mean + Fraction(1, 2)))
        out.append(row)
    return out


def otsu(values):
    hist = [0] * 256
    for v in values:
        hist[v] += 1
    total = len(values)
    best, best_t = -1, 127
    for t in range(255):
        n0 = sum(hist[: t + 1])
        n1 = total - n0
        if n0 == 0 or n1 == 0:
            continue
        m0 = Fraction(sum(g * hist[g] for g in range(t + 1)), n0)
        m1 = Fraction(sum(g * hist[g] for g in range(t + 1, 256)), n1)
        between = n0 * n1 * (m0 - m1) ** 2
        if between > best:
            best, best_t = between, t
    return best_t + 1


def turn(dots, rotation):
    for _ in range(rotation):
        h, w = len(dots), len(dots[0])
        dots = [[dots[h - 1 - x][y] for x in range(h)] for y in range(w)]
    return dots


def expected(path, wd, hd, rotation, mode):
    lum, w, h = greys(path)
    across = rotation % 2 == 1
    sw, sh = (hd, wd) if across else (wd, hd)
    if sw == 0 and sh == 0:
        sw, sh = w, h
    elif sw == 0:
        sw = max(1, floor(Fraction(sh * w, h) + Fraction(1, 2)))
    elif sh == 0:
        sh = max(1, floor(Fraction(sw * h, w) + Fraction(1, 2)))
    g = scaled(lum, w, h, sw, sh)
    below = otsu([v for row in g for v in row]) if mode == 0 else mode
    dots = turn([[1 if v < below else 0 for v in row] for row in g], rotation)
    return dots


def png_claiming(path, w, h):
    """A PNG whose header claims w x h, with a valid checksum and no pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\0" * 64)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b""))


def deflate_tiff(path, w, h, rows_per_strip, row):
    """An 8-bit grey TIFF in deflate-compressed strips of rows_per_strip rows
    (the whole height: one strip), written here since Pillow picks its own
    strip height. row(y) gives the bytes of row y."""
    strips = []
    for y0 in range(0, h, rows_per_strip):
        strips.append(zlib.compress(b"".join(row(y) for y in range(y0, min(h, y0 + rows_per_strip))), 9))
    n = len(strips)
    entries = 10
    table = 8 + 2 + entries * 12 + 4
    data = table + (8 * n if n > 1 else 0)
    offsets = []
    for s in strips:
        offsets.append(data)
        data += len(s)

    def entry(tag, kind, count, value):
        return struct.pack("<HHII", tag, kind, count, value)

    ifd = struct.pack("<H", entries)
    ifd += entry(256, 4, 1, w) + entry(257, 4, 1, h) + entry(258, 3, 1, 8) + entry(259, 3, 1, 8)
    ifd += entry(262, 3, 1, 1) + entry(273, 4, n, table if n > 1 else offsets[0]) + entry(277, 3, 1, 1)
    ifd += entry(278, 4, 1, rows_per_strip) + entry(279, 4, n, table + 4 * n if n > 1 else len(strips[0]))
    ifd += entry(284, 3, 1, 1) + struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", 8) + ifd)
        if n > 1:
            f.write(b"".join(struct.pack("<I", o) for o in offsets) + b"".join(struct.pack("<I", len(s)) for s in strips))
        f.write(b"".join(strips))


def main(out):
    os.makedirs(out, exist_ok=True)
    os.chdir(out)
    rgba = content(True)
    opaque = content(False).convert("RGB")
    rgba.save("rgba.png")
    opaque.convert("L").save("grey.png")
    rgba.convert("P", palette=Image.ADAPTIVE, colors=64).save("palette.png")
    # GIF: a palette with a transparent entry for the corner.
    gif = opaque.convert("P", palette=Image.ADAPTIVE, colors=255)
    for y in range(8):
        for x in range(8):
            gif.putpixel((x, y), 255)
    gif.save("corner.gif", transparency=255)
    opaque.save("photo.jpg", quality=92)
    opaque.convert("CMYK").save("cmyk.jpg", quality=92)
    # Large enough to be decoded in more than one band of rows.
    bands = Image.new("RGB", (600, 500), (255, 255, 255))
    for y in range(500):
        for x in range(0, 600, 3):
            if (x // 40 + y // 30) % 2 == 0:
                bands.putpixel((x, y), (0, 0, 0))
    bands.save("bands.tif", compression="tiff_lzw", rowsperstrip=7)
    rgba.save("rgba.tif")
    opaque.save("lzw.tif", compression="tiff_lzw")
    opaque.convert("P", palette=Image.ADAPTIVE, colors=40).save("palette.tif", compression="tiff_adobe_deflate")
    opaque.convert("1", dither=Image.NONE).save("bilevel.tif", compression="group4")
    # One deflate strip over two bands of rows, and a tall one (4000 x 4000,
    # about 16 KB) for the test that counts what reading it takes.
    deflate_tiff("strip.tif", 600, 500, 500,
                 lambda y: bytes((x * 3 + y * 7) % 256 if (x // 50 + y // 40) % 2 else 0 for x in range(600)))
    deflate_tiff("tall.tif", 4000, 4000, 4000, lambda y: bytes(4000) if y % 50 == 0 else b"\xff" * 4000)
    opaque.convert("1", dither=Image.NONE).save("one.bmp")
    opaque.convert("P", palette=Image.ADAPTIVE, colors=200).save("eight.bmp")
    opaque.convert("L").save("grey.bmp")
    opaque.save("colour.bmp")
    rgba.convert("RGB").convert("RGBA").save("thirtytwo.bmp")
    subprocess.run(["convert", "rgba.png", "-background", "white", "-flatten", "-colors", "12", "-type", "Palette",
                    "BMP3:four.bmp"], check=True)
    subprocess.run(["convert", "rgba.png", "-background", "white", "-flatten", "-alpha", "off", "-define", "bmp:subtype=RGB565",
                    "BMP:sixteen.bmp"], check=True)
    subprocess.run(["convert", "rgba.png", "-interlace", "PNG", "interlaced.png"], check=True)
    two_tone().save("twotone.png")
    Image.new("RGB", (1, 1), (40, 40, 40)).save("dot.png")
    Image.new("L", (1, 10000), 0).save("strip.png")

    # Refused input.
    for name in ("rgba.png", "photo.jpg", "corner.gif", "rgba.tif", "colour.bmp"):
        data = open(name, "rb").read()
        base, ext = os.path.splitext(name)
        open(base + "-cut" + ext, "wb").write(data[: len(data) * 6 // 10])
    # A JPEG whose header claims 65500 x 1500 pixels, with the data of a
    # 64 x 64 picture and its end marker after it: the decoder would fill
    # 98 million pixels with grey (ImagePeer.ShortJpegDataIsRefused).
    Image.new("L", (64, 64), 0).save("small.jpg", quality=50)
    jpeg = bytearray(open("small.jpg", "rb").read())
    frame = jpeg.find(b"\xff\xc0")
    struct.pack_into(">HH", jpeg, frame + 5, 1500, 65500)
    open("claims.jpg", "wb").write(bytes(jpeg))
    with open("notes.png", "w") as f:
        f.write("This is a text file, not a picture.\n" * 20)
    png_claiming("huge.png", 100000, 100000)
    bmp = bytearray(open("colour.bmp", "rb").read())
    struct.pack_into("<ii", bmp, 18, 100000, 100000)
    open("huge.bmp", "wb").write(bytes(bmp))
    # A GIF whose first frame claims 65535 x 65535, with a few pixels.
    with open("huge.gif", "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
                + b"," + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + b"\x02\x02\x4c\x01\x00;")
    os.makedirs("folder.png", exist_ok=True)

    cases = []

    def case(name, path, wd=0, hd=0, rotation=0, mode=128, tolerance=0):
        dots = expected(path, wd, hd, rotation, mode)
        bits = "".join("".join(str(b) for b in row) for row in dots)
        cases.append(f"{name} {path} {wd} {hd} {rotation} {mode} 0 {tolerance} {len(dots[0])} {len(dots)} {bits}")

    def refused(name, path, codes):
        cases.append(f"{name} {path} 0 0 0 128 {codes} 0 0 0 -")

    for path in ("rgba.png", "interlaced.png", "grey.png", "palette.png", "corner.gif", "rgba.tif", "lzw.tif", "one.bmp",
                 "eight.bmp", "grey.bmp", "colour.bmp", "thirtytwo.bmp", "four.bmp"):
        case(path.replace(".", "_"), path)
    # 16-bit channels widen to 8 bits by repeating their bits in the library
    # and by scaling in Pillow; the two differ by at most 1 in a channel.
    case("sixteen_bmp", "sixteen.bmp", tolerance=W0 * H0 // 100)
    # JPEG: within 2 % of the dots.
    case("photo_jpg", "photo.jpg", tolerance=W0 * H0 // 50)
    case("photo_jpg_scaled", "photo.jpg", 30, 0, 0, 100, tolerance=30 * 20 // 50)
    case("cmyk_jpg", "cmyk.jpg", tolerance=W0 * H0 // 50)
    case("bands_tif", "bands.tif")
    case("palette_tif", "palette.tif")
    case("bilevel_tif", "bilevel.tif")
    case("strip_tif", "strip.tif", 0, 0, 0, 100)
    case("strip_tif_scaled", "strip.tif", 150, 0, 1, 128)
    # Scaling, thresholds and turns.
    case("down_aspect", "rgba.png", 20, 0, 0, 128)
    case("down_both", "rgba.png", 13, 9, 0, 90)
    case("up_aspect", "rgba.png", 0, 75, 0, 200)
    case("up_turned", "corner.gif", 70, 0, 1, 128)
    case("bmp_half_turn", "colour.bmp", 0, 0, 2, 128)
    case("tif_quarter_back", "rgba.tif", 0, 0, 3, 160)
    case("otsu_two_tone", "twotone.png", 0, 0, 0, 0)
    case("one_pixel", "dot.png", 0, 0, 0, 128)
    case("one_pixel_up", "dot.png", 5, 3, 0, 128)
    case("strip", "strip.png", 0, 0, 0, 128)
    case("strip_down", "strip.png", 100, 0, 1, 128)
    # Truncated files: damaged; a codec may stop before the pixels already.
    for name in ("rgba-cut.png", "photo-cut.jpg", "corner-cut.gif", "rgba-cut.tif", "colour-cut.bmp"):
        refused(name.replace(".", "_"), name, "-4206,-4205")
    refused("text_named_png", "notes.png", "-4205")
    # Some system codecs read the whole picture on opening and refuse it
    # there as unreadable.
    refused("huge_png", "huge.png", "-4207,-4205")
    refused("huge_bmp", "huge.bmp", "-4207")
    refused("huge_gif", "huge.gif", "-4207,-4205,-4206")
    refused("directory", "folder.png", "-4204")
    refused("missing", "missing.png", "-4204")
    with open("cases.txt", "w") as f:
        f.write("\n".join(cases) + "\n")

    # The same pictures from memory: grey rows as they are, RGB rows padded,
    # RGBA (alpha and the transparent GIF corner) packed.
    pixels = []
    for path, mode, pad in (("grey.png", "L", 0), ("lzw.tif", "RGB", 3), ("rgba.png", "RGBA", 0),
                            ("corner.gif", "RGBA", 4), ("photo.jpg", "RGB", 0), ("strip.png", "L", 7)):
        img = Image.open(path)
        img.seek(0)
        img = img.convert(mode)
        w, h = img.size
        fmt = len(mode)
        stride = w * fmt + pad
        data = img.tobytes()
        rows = b"".join(data[y * w * fmt:(y + 1) * w * fmt] + b"\0" * pad for y in range(h))
        raw = path + ".raw"
        open(raw, "wb").write(rows)
        pixels.append(f"{path} {raw} {w} {h} {fmt} {stride}")
    with open("pixels.txt", "w") as f:
        f.write("\n".join(pixels) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
