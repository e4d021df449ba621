"""The codes zxing-cpp reads in a picture, for the tests that print codes and
read them back (tavlen print, tavlen-ipp)."""
import re
import subprocess


def zxing(png_path):
    """The codes ZXingReader finds in the picture, as sorted (format, text)
    pairs. -noscale: ZXingReader 2.0 asserts on a 1D code it finds at two
    scales."""
    r = subprocess.run(["/usr/bin/ZXingReader", "-noscale", "-1", str(png_path)], capture_output=True, text=True,
                       timeout=60)
    codes = []
    for line in r.stdout.splitlines():
        m = re.match(r'.* (\S+) "(.*)"$', line)
        if m:
            codes.append((m.group(1), m.group(2)))
    return sorted(codes)
