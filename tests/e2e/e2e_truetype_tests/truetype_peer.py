#!/usr/bin/python3
"""Peer check of the text graphics with Pillow.

  truetype_peer.py DIR   reads each DIR/<name>.pcx that e2e_truetype_tests
                         (TrueTypePeer.WritesTheGraphics) wrote and checks:
                         ink is present and of a plausible extent; each turn
                         is the plain text turned (compared as ink masks
                         cropped to their bounding boxes); the centred forms
                         are the same bitmaps; bold and underline add ink; a
                         dash is wider than high and a bar higher than wide.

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


def main(folder):
    images = {n: load(folder, n) for n in
              ["o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "bold", "underline", "dash", "bar"]}
    masks = {n: ink(i) for n, i in images.items()}
    for name, mask in masks.items():
        check(mask is not None, f"{name}: no ink")
    if failures:
        return
    plain = masks["o1"]
    # "Hello" at 32 dots: some 70 to 110 dots long, 20 to 30 high.
    check(60 <= plain.width <= 120 and 18 <= plain.height <= 34, f"o1: ink extent {plain.size}")
    # Pillow turns counter-clockwise for positive angles.
    turns = {"o2": -90, "o3": 180, "o4": 90}
    for name, angle in turns.items():
        expected = plain.rotate(angle, expand=True)
        got = masks[name]
        check(abs(got.width - expected.width) <= 2 and abs(got.height - expected.height) <= 2,
              f"{name}: ink {got.size}, turned plain ink {expected.size}")
        score = agreement(got, expected)
        check(score >= 0.6, f"{name}: agrees with the turned plain text by {score:.2f}")
        # A wrong turn (the opposite one, or a mirror) agrees much less.
        wrong = plain.rotate(-angle, expand=True) if angle != 180 else plain.transpose(Image.FLIP_LEFT_RIGHT)
        check(agreement(got, wrong) < score, f"{name}: agrees with a wrong turn as well")
    for centred, corner in [("o5", "o1"), ("o6", "o2"), ("o7", "o3"), ("o8", "o4")]:
        check(ImageChops.difference(images[centred], images[corner]).getbbox() is None,
              f"{centred}: differs from {corner}")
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
