"""DNS-SD: in a network namespace of its own (tests/ipp/in_netns.sh, set by
the test's registration) with a dbus and an avahi-daemon of the test's own
on a veth pair: ippfind finds the app's printer, and `tavlen-ipp devices`
lists a network printer that announces _pdl-datastream._tcp (published with
avahi-publish) as a tavlen:// device."""
import os
import re
import subprocess

import pytest

from ipp_harness import wait_for

# The test host's address, on a veth pair inside the test's own namespace.
HOST = "169.254.27.1"


def _in_own_namespace():
    # The namespace of in_netns.sh: lo and no other interface yet.
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout
    return all(re.search(r"^\d+: (lo|tv[01]@\S+):", line) for line in links.splitlines())


@pytest.fixture
def avahi(tmp_path):
    assert _in_own_namespace(), "run in a network namespace of its own (in_netns.sh)"
    for command in (["ip", "link", "add", "tv0", "type", "veth", "peer", "name", "tv1"],
                    ["ip", "link", "set", "tv1", "up"], ["ip", "link", "set", "tv0", "up"],
                    ["ip", "addr", "add", HOST + "/16", "dev", "tv0"]):
        subprocess.run(command, check=True)
    os.makedirs("/run/dbus", exist_ok=True)
    started = []
    dbus = subprocess.Popen(["dbus-daemon", "--system", "--nopidfile", "--nofork"], stdout=subprocess.DEVNULL)
    started.append(dbus)
    wait_for("the system bus", lambda: os.path.exists("/run/dbus/system_bus_socket"), 20)
    conf = tmp_path / "avahi-daemon.conf"
    conf.write_text("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=tv0\nenable-dbus=yes\n"
                    "ratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
                    "[publish]\npublish-hinfo=no\npublish-workstation=no\n")
    log = open(tmp_path / "avahi.log", "w")
    daemon = subprocess.Popen(["avahi-daemon", "-f", str(conf), "--no-drop-root", "--no-chroot", "--no-rlimits"],
                              stdout=log, stderr=subprocess.STDOUT)
    started.append(daemon)
    wait_for("avahi-daemon", lambda: "Server startup complete" in open(tmp_path / "avahi.log").read(), 30)

    class Avahi:
        def publish(self, *args):
            p = subprocess.Popen(["avahi-publish", "-s"] + list(args), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
            started.append(p)
            assert "Established" in p.stdout.readline()
            return p

    yield Avahi()
    for p in reversed(started):
        p.terminate()
        p.wait(10)
    log.close()


def test_ippfind_finds_the_printer_and_devices_lists_a_pdl_datastream_printer(root, procs, avahi):
    serve = procs.serve(root)
    app = procs.app(root, private_run=False)
    app.add("shipping", serve.uri)
    found = wait_for("ippfind to find the printer",
                     lambda: (lambda out: out if "/ipp/print/shipping" in out else None)(
                         subprocess.run(["ippfind", "-T", "3", "_ipp._tcp"], capture_output=True, text=True,
                                        timeout=30).stdout), 60, step=0.5)
    assert re.search(r"^ipps?://\S+:%d/ipp/print/shipping$" % app.port, found, re.M), found
    avahi.publish("Dock printer 7", "_pdl-datastream._tcp", "9107", "usb_MFG=TAVLEN", "usb_MDL=Dock 7")
    devices = app.command("devices").stdout
    assert re.search(r"tavlen://%s:9107\b" % re.escape(HOST), devices), devices
