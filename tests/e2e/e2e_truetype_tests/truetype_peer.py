#!/usr/bin/python3
"""Peer check of the text graphics with Pillow.

  truetype_peer.py DIR   reads each DIR/<name>.pcx that e2e_truetype_tests
                         (TrueTypePeer.WritesTheGraphics) wrote and checks:
                         ink is present and of a plausible extent; each turn
                         of a Latin and of a shaped Arabic line is that line
                         turned (compared as ink masks cropped to their
                         bounding boxes); the centred forms are the same
                         bitmaps; bold and underline add ink; a dash is
                         wider than high and a bar higher than wide.

Pillow reads a one-bit PCX with a 0 bit as black, the printed dot.
"""
import os
import sys

from PIL import Image, ImageChops

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def load(folder, name):
    image = Image.open(os.path.join(folder, name + ".pcx"))
    image.load()
    check(image.mode == "1", f"{name}: mode {image.mode}")
    check(image.width % 16 == 0 and image.height % 16 == 0, f"{name}: size {image.size}")
    return image.convert("L")


def ink(image):
    """The ink as a mask (255 = printed) cropped to its bounding box."""
    mask = image.point(lambda v: 255 if v < 128 else 0)
    box = mask.getbbox()
    return mask.crop(box) if box else None


def count(mask):
    return sum(1 for v in mask.getdata() if v)


def agreement(a, b):
    """Shared ink over all ink (intersection over union) of two masks of
    nearly the same size, aligned at the top left."""
    w, h = max(a.width, b.width), max(a.height, b.height)
    pa, pb = Image.new("L", (w, h)), Image.new("L", (w, h))
    pa.paste(a, (0, 0))
    pb.paste(b, (0, 0))
    both = count(ImageChops.multiply(pa, pb).point(lambda v: 255 if v else 0))
    either = count(ImageChops.lighter(pa, pb))
    return both / either if either else 0.0


def check_turns(images, masks, prefix, extent):
    """The eight orientations of one line: <prefix>1 to <prefix>8."""
    plain = masks[prefix + "1"]
    (low_w, high_w), (low_h, high_h) = extent
    check(low_w <= plain.width <= high_w and low_h <= plain.height <= high_h,
          f"{prefix}1: ink extent {plain.size}")
    # Pillow turns counter-clockwise for positive angles.
    turns = {"2": -90, "3": 180, "4": 90}
    for n, angle in turns.items():
        name = prefix + n
        expected = plain.rotate(angle, expand=True)
        got = masks[name]
        check(abs(got.width - expected.width) <= 2 and abs(got.height - expected.height) <= 2,
              f"{name}: ink {got.size}, turned plain ink {expected.size}")
        score = agreement(got, expected)
        check(score >= 0.6, f"{name}: agrees with the turned plain text by {score:.2f}")
        # A wrong turn (the opposite one, or a mirror) agrees much less.
        wrong = plain.rotate(-angle, expand=True) if angle != 180 else plain.transpose(Image.FLIP_LEFT_RIGHT)
        check(agreement(got, wrong) < score, f"{name}: agrees with a wrong turn as well")
    for centred, corner in [("5", "1"), ("6", "2"), ("7", "3"), ("8", "4")]:
        check(ImageChops.difference(images[prefix + centred], images[prefix + corner]).getbbox() is None,
              f"{prefix}{centred}: differs from {prefix}{corner}")


def main(folder):
    names = [p + str(o) for p in ("o", "ar_o") for o in range(1, 9)] + ["bold", "underline", "dash", "bar"]
    images = {n: load(folder, n) for n in names}
    masks = {n: ink(i) for n, i in images.items()}
    for name, mask in masks.items():
        check(mask is not None, f"{name}: no ink")
    if failures:
        return
    # "Hello" at 32 dots: some 70 to 110 dots long, 20 to 30 high.
    check_turns(images, masks, "o", ((60, 120), (18, 34)))
    # The Arabic line at 32 dots: its words joined and read right to left,
    # marks above and below (checked against HarfBuzz in script_lines.py).
    check_turns(images, masks, "ar_o", ((120, 260), (24, 60)))
    plain = masks["o1"]
    check(count(masks["bold"]) > count(plain) * 1.1, "bold: not more ink")
    check(count(masks["underline"]) > count(plain), "underline: not more ink")
    check(masks["underline"].height > plain.height, "underline: no line below the text")
    check(masks["dash"].width > masks["dash"].height, f"dash: ink {masks['dash'].size}")
    check(masks["bar"].height > masks["bar"].width * 3, f"bar: ink {masks['bar'].size}")


if __name__ == "__main__":
    main(sys.argv[1])
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)
