#!/usr/bin/env python3
"""The JSON Schema of batch templates (docs/batch-template.schema.json) and
`tavlen batch --check` agree: each template below is valid for both or for
neither, as the table says.

    batch_schema.py TOOL SCHEMA
"""
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

POS = {"x": 1, "y": 2}


def el(**kv):
    return {**kv, **{k: v for k, v in POS.items() if k not in kv}}


def t(*elements, label=None, **top):
    return {"label": label if label is not None else {}, "elements": list(elements), **top}


CASES = [
    # (what, template, valid)
    ("every kind with its settings", t(
        el(text="{a} and {{braces}}", rotation=3, font="a", scale=[2, "{s}"], reverse=True, plain=False),
        el(truetype="{b}", face="DejaVu Sans", height=-40, width=0, orientation=8, weight=700, italic=True,
           underline=False, strikeout=False, name="T1"),
        el(barcode="{c}", rot=0, type="1", f5=2, f6=4, f7=80, flag="B", plain=True),
        el(symbol="{d}", type="datamatrix", f3=1, f4=2, o=0, m=1),
        el(symbol="{d}", type="qr", f3=1, f4=2, o=0, r=1, m=0, g=0, s=0),
        el(symbol="{d}", type="maxicode", f3=2, f4=0),
        el(symbol="{d}", type="pdf417", f3=1, f4=2, s=8, c=1, xf=8, yf=99, r=0, l=0, t=1, o=3),
        el(symbol="{d}", type="hanxin", f3=1, f4=2, o=0, r=0, m=0, g=0, s=0),
        el(qr="{e}", rotation=1, module=99, level="H", version=40, mask=0, name="{qrname}"),
        el(image="{p}", width=100, height=0, rotation=2, mode="atkinson"),
        el(line="or", f3=1, f4=2), el(line="xor", f3=1, f4=2), el(line="white", f3=1, f4=2),
        el(line="diagonal", f3=1, f4=2, f5=3),
        el(box=True, f3=1, f4=2, f5=3),
        label={"width": 812, "height": 406, "gap": 24, "mark": False, "offset": 0, "darkness": 8, "speed": 3,
               "copies": "{n}", "direction": "T", "origin": [0, "{oy}"]},
        form="SHELF"), True),
    ("numbers as texts and small integers for choices",
     t(el(text="x", x="40", y=" 7 ", font=3), el(qr="q", level=2), el(image="p", mode=128)), True),
    ("an unknown setting", t(el(text="x", colour="red")), False),
    ("an unknown top-level key", t(extra=1), False),
    ("no label", {"elements": []}, False),
    ("two kinds", t(el(text="x", qr="y")), False),
    ("no kind", t(el()), False),
    ("a missing position", t({"text": "x", "x": 1}), False),
    ("a fraction", t(el(text="x", x=1.5)), False),
    ("a number that is no number", t(el(text="x", y="4O")), False),
    ("rotation out of range", t(el(text="x", rotation=4)), False),
    ("scale out of range", t(el(text="x", scale=[1, 25])), False),
    ("a font that is none", t(el(text="x", font="9")), False),
    ("a lone brace", t(el(text="a } b")), False),
    ("an unclosed placeholder", t(el(text="{a")), False),
    ("an empty placeholder", t(el(text="{}")), False),
    ("a barcode without its fields", t(el(barcode="1", type="1", f5=1, f6=1)), False),
    ("an unknown symbol type", t(el(symbol="d", type="aztec", f3=1, f4=1)), False),
    ("pdf417 without yf", t(el(symbol="d", type="pdf417", f3=1, f4=1)), False),
    ("a diagonal without f5", t(el(line="diagonal", f3=1, f4=1)), False),
    ("f5 on a straight line", t(el(line="or", f3=1, f4=1, f5=1)), False),
    ("a line kind from a column", t(el(line="{kind}", f3=1, f4=1)), False),
    ("a box that is false", t(el(box=False, f3=1, f4=1, f5=1)), False),
    ("a QR level that is none", t(el(qr="q", level="X")), False),
    ("an image mode that is none", t(el(image="p", mode=0)), False),
    ("gap without height", t(label={"gap": 3}), False),
    ("width zero", t(label={"width": 0}), False),
    ("copies above 65535", t(label={"copies": 65536}), False),
    ("a form name too long", t(form="A NAME LONGER THAN 16"), False),
    ("a graphic name too long", t(el(qr="q", name="A NAME LONGER THAN 16")), False),
    ("a direction of two characters", t(label={"direction": "TT"}), False),
    ("truetype without a face", t(el(truetype="x", height=10)), False),
]


def main():
    tool, schema_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for what, template, valid in CASES:
            path = os.path.join(scratch, "t.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(template, f)
            by_schema = validator.is_valid(template)
            check = subprocess.run([tool, "batch", "--check", path], capture_output=True, text=True)
            by_tool = check.returncode == 0
            if by_schema != valid or by_tool != valid:
                failures += 1
                print("FAIL %s: expected %s, the schema says %s, the tool says %s\n%s" %
                      (what, valid, by_schema, by_tool, check.stdout + check.stderr))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
