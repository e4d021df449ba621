#!/usr/bin/env bash
# Checks the Linux install and packages of a Release build of the library:
#   tests/package/linux.sh BUILD_DIR [JOBS]
# Installs into a scratch prefix and compares the files with
# installed-files.txt; builds the consumer project against the install with
# find_package and with pkg-config and runs both; builds the library as a
# subproject of an outer project; makes the .deb files, inspects them,
# unpacks them into a scratch root and builds the consumer against that.
set -uo pipefail
source "$(dirname "$0")/common.sh"
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
version=$(project_version "$build")
major=${version%%.*}
scratch=$(mktemp -d /tmp/tavlen-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# consumers NAME PREFIX LIBDIR: the CMake and the pkg-config consumer against
# an install whose prefix is PREFIX, each run in a directory of its own.
consumers() {
  local name=$1 prefix=$2 libdir=$3 out=$scratch/$1
  mkdir -p "$out/run-cmake" "$out/run-pc"
  if cmake -S "$here/consumer" -B "$out/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$out/cmake.log" 2>&1 &&
      cmake --build "$out/cmake" >>"$out/cmake.log" 2>&1; then
    # The imported target carries the library's path; the program finds it
    # through the build's run path.
    (cd "$out/run-cmake" && "$out/cmake/label") || fail "$name: find_package consumer failed"
    check_label "$name: find_package consumer" "$out/run-cmake"
  else
    fail "$name: find_package consumer does not build"; tail -20 "$out/cmake.log"
  fi
  local flags
  if flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs tavlen) &&
      cc "$here/consumer/label.c" $flags -o "$out/label-pc"; then
    (cd "$out/run-pc" && LD_LIBRARY_PATH="$libdir" "$out/label-pc") || fail "$name: pkg-config consumer failed"
    check_label "$name: pkg-config consumer" "$out/run-pc"
  else
    fail "$name: pkg-config consumer does not build"
  fi
  local pcversion
  pcversion=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion tavlen)
  [ "$pcversion" == "$version" ] && pass "$name: pkg-config version $version" ||
    fail "$name: pkg-config version is '$pcversion', not $version"
}

# shared_object WHAT FILE: the SONAME and the exported names.
shared_object() {
  local soname
  soname=$(readelf -d "$2" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" == "libtavlen.so.$major" ] && pass "$1: SONAME $soname" || fail "$1: SONAME is '$soname'"
  /usr/bin/python3 "$here/check_exports.py" --list "$build/generated/exports.txt" --so "$2" >/dev/null ||
    fail "$1: the dynamic symbols are not the header's exports"
}

echo "--- install"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
same_list "installed files" "$(expected_files linux)" "$(files_below "$prefix")"
[ "$(readlink "$prefix/lib/libtavlen.so")" == "libtavlen.so.$major" ] &&
  [ "$(readlink "$prefix/lib/libtavlen.so.$major")" == "libtavlen.so.$version" ] &&
  pass "the links libtavlen.so -> .so.$major -> .so.$version" || fail "the library's links"
shared_object "installed library" "$prefix/lib/libtavlen.so.$version"
# The installed tool finds the library installed beside it, with no
# LD_LIBRARY_PATH: it writes the demo label.
mkdir -p "$scratch/run-tool"
(cd "$scratch/run-tool" && env -u LD_LIBRARY_PATH "$prefix/bin/tavlen" demo >/dev/null) &&
  [ -s "$scratch/run-tool/PBuffi.txt" ] && pass "the installed tavlen writes the demo label" ||
  fail "the installed tavlen does not run"
consumers install "$prefix" "$prefix/lib"
# The package's version file: another major version is refused.
if cmake -S "$here/consumer" -B "$scratch/major" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DTAVLEN_WANTED=$((major + 1)).0 >/dev/null 2>&1; then
  fail "find_package(tavlen $((major + 1)).0) accepts version $version"
else
  pass "find_package(tavlen $((major + 1)).0) refuses version $version"
fi

echo "--- subproject"
sub=$scratch/subproject
if cmake -S "$here/subproject" -B "$sub" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVLEN_SOURCE_DIR="$source_dir" \
    >"$scratch/sub.log" 2>&1 && cmake --build "$sub" -j"$jobs" >>"$scratch/sub.log" 2>&1; then
  # What the build made: the outer program and the library (with the
  # archive of the pure base pieces it is linked from), nothing else: no
  # tests, tool, virtual printer, demo or benchmarks.
  built=$(cd "$sub" && find . -path ./CMakeFiles -prune -o -path '*/CMakeFiles' -prune -o -type f \
    \( -name '*.so*' -o -name '*.a' -o -perm -u+x \) -print | sed 's|^\./||' | sort)
  same_list "subproject build outputs" \
    "$(printf '%s\n' label tavlen/libtavlen.so.$version tavlen/libtavlen_base.a | sort)" "$built"
  mkdir -p "$sub/run" && (cd "$sub/run" && ../label) || fail "subproject consumer failed"
  check_label "subproject consumer" "$sub/run"
else
  fail "the subproject does not build"; tail -20 "$scratch/sub.log"
fi

echo "--- Debian packages"
rm -rf "$build/packages"
if (cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1); then
  arch=$(dpkg --print-architecture)
  runtime=$build/packages/libtavlen${major}_${version}_$arch.deb
  dev=$build/packages/libtavlen-dev_${version}_$arch.deb
  for deb in "$runtime" "$dev"; do [ -f "$deb" ] || fail "no $(basename "$deb")"; done
  deb_files() { dpkg-deb -c "$1" | grep -v '^d' | awk '{ print $6 }' | sed 's|^\./usr/||' | sort; }
  same_list "libtavlen$major files" "$(expected_files linux runtime)" "$(deb_files "$runtime")"
  same_list "libtavlen-dev files" "$(expected_files linux dev)" "$(deb_files "$dev")"
  [ "$(dpkg-deb -f "$runtime" Package)" == "libtavlen$major" ] && [ "$(dpkg-deb -f "$dev" Package)" == libtavlen-dev ] &&
    [ "$(dpkg-deb -f "$runtime" Version)" == "$version" ] && pass "package names and version" ||
    fail "package names or version"
  depends=$(dpkg-deb -f "$runtime" Depends)
  # The package names each depended-on library comes in (image libraries
  # the library links later come in the same way, from dpkg-shlibdeps).
  depended=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
  missing=""
  for lib in libc6 libstdc++6 libgcc-s1 libfreetype6 libfontconfig1 libharfbuzz0b libfribidi0 libpng16-16 libjpeg62-turbo libgif7 libtiff6; do
    grep -qxF "$lib" <<<"$depended" || missing+=" $lib"
  done
  [ -z "$missing" ] && pass "libtavlen$major depends on: $depends" ||
    fail "libtavlen$major does not depend on$missing: $depends"
  [ "$(dpkg-deb -f "$dev" Depends)" == "libtavlen$major (= $version)" ] && pass "libtavlen-dev depends on libtavlen$major (= $version)" ||
    fail "libtavlen-dev depends on '$(dpkg-deb -f "$dev" Depends)'"
  shlibs=$(dpkg-deb -I "$runtime" shlibs 2>/dev/null)
  [ "$shlibs" == "libtavlen $major libtavlen$major (>= $version)" ] && pass "shlibs: $shlibs" || fail "shlibs: '$shlibs'"
  grep -q ldconfig <<<"$(dpkg-deb -I "$runtime" postinst 2>/dev/null)" && pass "libtavlen$major runs ldconfig" ||
    fail "libtavlen$major does not run ldconfig when installed"
  # apt resolves both packages' dependencies (a simulation: nothing is
  # installed and no lock is taken).
  plan=$(apt-get install -s -o Debug::NoLocking=1 "$runtime" "$dev" 2>&1)
  grep -q "^Conf libtavlen$major " <<<"$plan" && grep -q "^Conf libtavlen-dev " <<<"$plan" &&
    pass "apt-get would install both packages" || { fail "apt-get would not install the packages"; echo "$plan" | tail -5; }
  root=$scratch/root
  dpkg -x "$runtime" "$root" && dpkg -x "$dev" "$root"
  shared_object "packaged library" "$root/usr/lib/libtavlen.so.$version"
  consumers "unpacked packages" "$root/usr" "$root/usr/lib"
else
  fail "cpack -G DEB"; tail -30 "$scratch/cpack.log"
fi
finish
