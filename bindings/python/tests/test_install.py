# Installing the package offline and finding the library.
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY = os.environ["TAVLEN_LIBRARY"]


def clean_env(**extra):
    """This process's environment without pip settings or a library choice."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PIP_") and k != "TAVLEN_LIBRARY"}
    env["PIP_CONFIG_FILE"] = os.devnull
    env.update(extra)
    return env


def run(args, env, cwd):
    return subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True, timeout=300)


def copy_package(destination):
    shutil.copytree(SOURCE, destination, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__",
                                                                       ".pytest_cache"))


CHECK = textwrap.dedent("""
    import os, tavlen
    print(os.path.dirname(tavlen.__file__))
    with tavlen.open("file") as p:
        p.text(1, 2, "Grüße")
    print(open("PBuffi.txt", "rb").read())
    print(tavlen.__version__, os.path.isfile(os.path.join(os.path.dirname(tavlen.__file__), "py.typed")))
""")


def test_pip_install_into_a_fresh_environment_works_offline(tmp_path):
    copy_package(tmp_path / "src")
    venv = tmp_path / "venv"
    # The system's setuptools and wheel build the package: no index, no
    # download.
    r = run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], clean_env(), tmp_path)
    assert r.returncode == 0, r.stderr
    python = str(venv / "bin" / "python")
    r = run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", str(tmp_path / "src")],
            clean_env(), tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    r = run([python, "-c", CHECK], clean_env(TAVLEN_LIBRARY=LIBRARY, TAVLEN_OEMCP="437"), tmp_path)
    assert r.returncode == 0, r.stderr
    installed, written, typed = r.stdout.splitlines()
    assert installed.startswith(str(venv))
    assert written == repr(b'T1,2,0,3,1,1,N,"Gr\x81\xe1e"\r\n')
    # The type hints are installed for type checkers, and so is the version.
    assert typed == "1.0.0 True"


def test_library_beside_the_package_is_found(tmp_path):
    shutil.copytree(os.path.join(SOURCE, "src", "tavlen"), tmp_path / "tavlen")
    shutil.copy(LIBRARY, tmp_path / "tavlen" / "libtavlen.so")
    r = run([sys.executable, "-c", CHECK], clean_env(PYTHONPATH=str(tmp_path), TAVLEN_OEMCP="437"), tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[1] == repr(b'T1,2,0,3,1,1,N,"Gr\x81\xe1e"\r\n')


def test_missing_library_names_every_place_tried(tmp_path):
    shutil.copytree(os.path.join(SOURCE, "src", "tavlen"), tmp_path / "tavlen")
    missing = str(tmp_path / "nowhere" / "libtavlen.so")
    script = textwrap.dedent("""
        import tavlen
        try:
            tavlen.lib.OpenPort(0)
        except tavlen.LibraryNotFoundError as e:
            print(e)
    """)
    r = run([sys.executable, "-c", script], clean_env(PYTHONPATH=str(tmp_path), TAVLEN_LIBRARY=missing), tmp_path)
    assert r.returncode == 0, r.stderr
    assert "TAVLEN_LIBRARY=" + missing in r.stdout
    # An explicit choice that fails is reported, not replaced by another copy.
    assert "system search" not in r.stdout

    r = run([sys.executable, "-c", script], clean_env(PYTHONPATH=str(tmp_path), LD_LIBRARY_PATH=""), tmp_path)
    assert r.returncode == 0, r.stderr
    assert str(tmp_path / "tavlen" / "libtavlen.so") + ": no such file" in r.stdout
    assert "system search for libtavlen.so" in r.stdout
