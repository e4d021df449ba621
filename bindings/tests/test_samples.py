# The C# sample under Mono and the Pascal sample built with Free Pascal
# write the expected label to the capture file through libtavlen.so.
import os
import re
import shutil
import subprocess

import pytest

from conftest import BINDINGS, ROOT

# What both samples send (code page 437: u-umlaut 0x81, sharp s 0xE1).
LABEL = (
    b"N\r\n"
    b"Q400,24\r\n"
    b"q832\r\n"
    b'T40,30,0,4,1,1,N,"Gr\x81\xe1e"\r\n'
    b'B40,100,0,128,2,4,80,B,"0123456789"\r\n'
    b"X10,10,4,820,390\r\n"
    b"W1,2\r\n"
)


def run(args, cwd, **env):
    full = dict(os.environ, TAVLEN_OEMCP="437", LC_ALL="C.UTF-8", **env)
    return subprocess.run(args, cwd=cwd, env=full, capture_output=True, timeout=300)


def test_csharp_sample_writes_the_label_and_catches_the_error(tmp_path, library):
    if not shutil.which("mcs") or not shutil.which("mono"):
        pytest.fail("mcs and mono are needed (Debian: mono-mcs, mono-runtime)")
    exe = tmp_path / "sample.exe"
    r = run(["mcs", "-nologo", "-warnaserror", "-out:" + str(exe), os.path.join(BINDINGS, "dotnet", "Tavlen.cs"),
             os.path.join(BINDINGS, "dotnet", "sample", "Sample.cs")], tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    # Mono finds "TAVLEN" through the program's dllmap.
    (tmp_path / "sample.exe.config").write_text(
        '<configuration><dllmap dll="TAVLEN" target="%s"/></configuration>\n' % library)
    r = run(["mono", str(exe)], tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    assert (tmp_path / "PBuffi.txt").read_bytes() == LABEL
    out = r.stdout.decode("utf-8").splitlines()
    assert out[0].startswith("caught -2011 from LBL_PrintLabel: LBL_PrintLabel: -2011 ")
    assert out[1].startswith("-2010: ") and re.search(r"LBL_SendFile[:,] ", out[1])
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        version = re.search(r"project\(tavlen VERSION (\d+\.\d+\.\d+)", f.read()).group(1)
    assert out[2] == "library " + version


def test_pascal_sample_writes_the_label(tmp_path, library):
    if not shutil.which("fpc"):
        pytest.fail("fpc is needed (Debian: fpc)")
    libdir = os.path.dirname(library)
    if not os.path.exists(os.path.join(libdir, "libtavlen.so")):
        os.symlink(library, tmp_path / "libtavlen.so")
        libdir = str(tmp_path)
    r = run(["fpc", "-vw", "-Sew", "-Fu" + os.path.join(BINDINGS, "pascal"), "-FU" + str(tmp_path), "-Fl" + libdir,
             "-o" + str(tmp_path / "sample"), os.path.join(BINDINGS, "pascal", "sample", "sample.pas")], tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    r = run([str(tmp_path / "sample")], tmp_path, LD_LIBRARY_PATH=libdir)
    assert r.returncode == 0, r.stdout + r.stderr
    assert (tmp_path / "PBuffi.txt").read_bytes() == LABEL
    out = r.stdout.decode("utf-8").splitlines()
    assert out[0].startswith("refused: -2011: LBL_PrintLabel: -2011 ")
    assert out[1].startswith("-2010: ") and re.search(r"LBL_SendFile[:,] ", out[1])
