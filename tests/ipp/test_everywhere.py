"""CUPS' own conformance file, ipp-everywhere.test (cups-ipp-utils), against
a printer of tavlen-ipp, with PWG raster samples made by Ghostscript.

ipptool looks for the samples beside the test file and names them for 150,
180, 300, 360, 600 and 720 dpi only; it stops the whole file at the first
name it cannot read while still printing a clean summary. So every name the
file lists is made (the ones this printer does not take as empty files,
which their tests skip), the samples this printer takes (8-bit grey at its
300 dpi) are real pages, and any line of ipptool's own is a failure.
"""
import os
import re
import shutil
import subprocess

from ipp_harness import wait_for

TEST = "/usr/share/cups/ipptool/ipp-everywhere.test"

# What a skipped test must be skipped for: the reasons docs/printer-app.md
# names.
ALLOWED_SKIPS = [
    re.compile(r"@ (150|180|360|600|720)dpi"),         # not this printer's resolution
    re.compile(r"black-1|cmyk-8|srgb-8|srgb-16"),       # 8-bit grey raster only
]

PAGES = {
    # name: (width, height) in points, PostScript that draws it
    "color.jpg-4x6": (288, 432, "0.2 setgray 20 20 248 392 rectfill 1 setgray 60 60 168 312 rectfill"),
    "gray.jpg-4x6": (288, 432, "0.5 setgray 0 0 288 432 rectfill 0 setgray 40 40 60 60 rectfill"),
    "document-a4": (595, 842, "0 setgray 72 72 450 40 rectfill 72 700 200 20 rectfill"),
    "document-letter": (612, 792, "0 setgray 72 72 450 40 rectfill 72 650 200 20 rectfill"),
    "onepage-a4": (595, 842, "0 setgray 100 100 300 300 rectfill"),
    "onepage-letter": (612, 792, "0 setgray 100 100 300 300 rectfill"),
}


def make_samples(folder, dpi=300):
    text = open(TEST).read()
    names = sorted(set(re.findall(r"pwg-raster-samples-\d+dpi/[\w.-]+/[\w.-]+\.pwg", text)))
    assert len(names) > 100, "ipp-everywhere.test names %d samples" % len(names)
    for name in names:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        m = re.fullmatch(r"pwg-raster-samples-(\d+)dpi/([\w-]+)/(.+)-\2-\1dpi\.pwg", name)
        if m and int(m.group(1)) == dpi and m.group(2) == "sgray-8":
            w, h, ps = PAGES[m.group(3)]
            subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pwgraster", "-r%d" % dpi,
                            "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-dDEVICEWIDTHPOINTS=%d" % w,
                            "-dDEVICEHEIGHTPOINTS=%d" % h, "-dFIXEDMEDIA", "-sOutputFile=" + path,
                            "-c", ps + " showpage"], check=True)
        else:
            open(path, "wb").close()
    shutil.copy(TEST, folder)
    return names


def test_ipp_everywhere_conformance(root, procs):
    serve = procs.serve(root)
    app = procs.app(root)
    uri = app.add("label300", serve.uri, "tavlen_300dpi")
    folder = os.path.join(root, "everywhere")
    os.makedirs(folder)
    make_samples(folder)
    r = subprocess.run(["ipptool", "-T", "60", "-t", uri, os.path.join(folder, "ipp-everywhere.test")],
                       capture_output=True, text=True, timeout=900, cwd=folder)
    out = r.stdout + r.stderr
    lines = out.splitlines()
    own = [line for line in lines if line.startswith("ipptool:")]
    assert not own, "ipptool's own errors:\n" + "\n".join(own)
    results = [(m.group(1).strip(), m.group(2)) for m in
               (re.match(r"\s*(.*?)\s+\[(PASS|FAIL|SKIP)\]", line) for line in lines) if m]
    failed = [name for name, result in results if result == "FAIL"]
    assert not failed, out[-6000:]
    # The attributes test first: every attribute IPP Everywhere requires.
    assert results and results[0][1] == "PASS" and "Required Operations and Attributes" in results[0][0], results[:3]
    skipped = [name for name, result in results if result == "SKIP"]
    unexplained = [name for name in skipped if not any(a.search(name) for a in ALLOWED_SKIPS)]
    assert not unexplained, "skipped for no reason the docs name: %s" % unexplained
    printed = [name for name, result in results if result == "PASS" and "300dpi, sgray-8" in name]
    assert len(printed) == 18, printed
    # Every sample printed reached the virtual printer as one label.
    wait_for("the samples' labels", lambda: len(serve.labels()) >= 18, 300)
