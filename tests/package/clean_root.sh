#!/usr/bin/env bash
# Installs the Debian packages with apt-get into a clean Debian root and
# checks them there:
#   tests/package/clean_root.sh ROOT CONSUMER_DIR VERSION RUNTIME.deb DEV.deb TOOLS.deb IPP.deb
# ROOT is made with debootstrap (the minimal variant of this system's Debian
# release, from TAVLEN_DEBIAN_MIRROR, default Debian's own mirror); apt-get
# then installs the four packages and fetches their dependencies, as a user
# would. Checked there: the ldconfig trigger ran, the tool runs with only the
# dependencies its packages declare, a consumer compiled against the
# installed headers loads the installed library, and removing the packages
# removes the library from the loader's cache. Needs root (chroot).
set -uo pipefail
source "$(dirname "$0")/common.sh"
root=$1 consumer=$2 version=$3
shift 3
debs=("$@")
mirror=${TAVLEN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }

start=$(date +%s)
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.log" 2>&1; then
  fail "debootstrap $suite from $mirror"; tail -5 "$root.log"; finish
fi
mkdir -p "$root/tmp/debs" && cp "${debs[@]}" "$root/tmp/debs/"
if in_root apt-get update -qq >>"$root.log" 2>&1 &&
    in_root apt-get install -y -qq --no-install-recommends $(printf '/tmp/debs/%s ' "${debs[@]##*/}") >>"$root.log" 2>&1; then
  pass "apt-get installs $(printf '%s ' "${debs[@]##*/}")into a clean $suite root"
else
  fail "apt-get install into a clean $suite root"; tail -15 "$root.log"; finish
fi
# The cache is read whole before it is searched: grep -q stops reading at its
# first match, and ldconfig, killed by the broken pipe, would fail the line.
loader_cache() { in_root ldconfig -p; }
grep -q "libtavlen.so.${version%%.*} " <<<"$(loader_cache)" && pass "the ldconfig trigger put libtavlen into the cache" ||
  fail "libtavlen is not in the clean root's loader cache"
got=$(in_root tavlen --version 2>&1)
[ "$got" == "tavlen $version"$'\n'"library $version" ] && pass "tavlen --version in the clean root" ||
  fail "tavlen --version in the clean root: $got"
mkdir -p "$root/tmp/run" && in_root sh -c 'cd /tmp/run && tavlen demo >/dev/null' && [ -s "$root/tmp/run/PBuffi.txt" ] &&
  pass "tavlen demo in the clean root" || fail "tavlen demo in the clean root"
# A PDF page (a black square inch that Cairo draws here) printed in the root:
# the tool finds its PDF module where the package put it, and the packages'
# dependencies bring poppler's libraries.
/usr/bin/python3 -c "import cairo, sys
s = cairo.PDFSurface(sys.argv[1], 144, 72); c = cairo.Context(s); c.rectangle(0, 0, 72, 72); c.fill(); s.finish()" \
  "$root/tmp/run/square.pdf" &&
  in_root sh -c 'cd /tmp/run && tavlen print square.pdf --port file:square.prn --size 2x1in' >/dev/null &&
  listing=$(in_root tavlen inspect /tmp/run/square.prn) && grep -q ' GW 0,0,' <<<"$listing" &&
  grep -q 'label 1: 1 elements' <<<"$listing" && pass "tavlen print of a PDF page in the clean root" ||
  fail "tavlen print of a PDF page in the clean root"
# The consumer, compiled here against the root's installed headers and
# pkg-config file, runs in the root and finds the library by the cache.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
if flags=$(PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig" \
      pkg-config --cflags --libs tavlen) && cc "$consumer/label.c" $flags -o "$root/tmp/run/label"; then
  rm -f "$root/tmp/run/PBuffi.txt"
  in_root sh -c 'cd /tmp/run && ./label' || fail "the consumer fails in the clean root"
  check_label "consumer in the clean root" "$root/tmp/run"
else
  fail "the consumer does not build against the clean root's packages"
fi
# The printer application: it runs and lists its drivers; its service is
# enabled (no systemd runs in the root, so it is not started).
in_root tavlen-ipp drivers 2>/dev/null | grep -q '^tavlen_203dpi ' && pass "tavlen-ipp drivers in the clean root" ||
  fail "tavlen-ipp drivers in the clean root"
wants=$root/etc/systemd/system/multi-user.target.wants/tavlen-ipp.service
[ "$(readlink "$wants")" == /lib/systemd/system/tavlen-ipp.service ] ||
  [ "$(readlink "$wants")" == /usr/lib/systemd/system/tavlen-ipp.service ] &&
  pass "tavlen-ipp.service is enabled on install" || fail "tavlen-ipp.service is not enabled: $(ls -l "$wants" 2>&1)"
if in_root apt-get purge -y -qq tavlen-ipp tavlen-tools libtavlen-dev "libtavlen${version%%.*}" >>"$root.log" 2>&1 &&
    ! grep -q libtavlen <<<"$(loader_cache)" && [ ! -e "$wants" ] && [ ! -L "$wants" ]; then
  pass "apt-get purge removes the packages, the library from the cache and the service's link"
else
  fail "apt-get purge in the clean root"
fi
echo "the clean root took $(($(date +%s) - start)) s"
finish
