#!/usr/bin/env bash
# Checks the Linux install and packages of a Release build of the library:
#   tests/package/linux.sh BUILD_DIR [JOBS]
# Installs into a scratch prefix and compares the files with
# installed-files.txt; builds the consumer project against the install with
# find_package and with pkg-config and runs both; checks the tool's version,
# manual pages and bash completion; builds the library as a subproject of an
# outer project; makes the Debian packages, runs lintian on them, inspects
# their fields, control files and debug packages, installs them with apt-get
# into a clean Debian root (debootstrap; TAVLEN_DEB_ROOT=skip leaves that out)
# and builds the consumer there.
set -uo pipefail
source "$(dirname "$0")/common.sh"
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
version=$(project_version "$build")
libdir=$(build_libdir "$build")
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
[ "$(readlink "$prefix/$libdir/libtavlen.so")" == "libtavlen.so.$major" ] &&
  [ "$(readlink "$prefix/$libdir/libtavlen.so.$major")" == "libtavlen.so.$version" ] &&
  pass "the links libtavlen.so -> .so.$major -> .so.$version" || fail "the library's links"
shared_object "installed library" "$prefix/$libdir/libtavlen.so.$version"
grep -qx "#define TAVLEN_VERSION \"$version\"" "$prefix/include/tavlen_version.h" &&
  pass "tavlen_version.h says $version" || fail "tavlen_version.h does not say $version"
# The installed tool finds the library installed beside it, with no
# LD_LIBRARY_PATH: it writes the demo label, and both version spellings name
# the project's version for the tool and the library.
mkdir -p "$scratch/run-tool"
(cd "$scratch/run-tool" && env -u LD_LIBRARY_PATH "$prefix/bin/tavlen" demo >/dev/null) &&
  [ -s "$scratch/run-tool/PBuffi.txt" ] && pass "the installed tavlen writes the demo label" ||
  fail "the installed tavlen does not run"
for spelling in --version version; do
  got=$(env -u LD_LIBRARY_PATH "$prefix/bin/tavlen" $spelling 2>&1)
  [ "$got" == "tavlen $version"$'\n'"library $version" ] && pass "tavlen $spelling" ||
    fail "tavlen $spelling says: $got"
done
# A manual page for the tool and for each subcommand its help lists, each
# readable by man without warnings.
subcommands=$(env -u LD_LIBRARY_PATH "$prefix/bin/tavlen" --help | sed -n '/^Subcommands:/,$s/^  \([a-z0-9-]*\) .*/\1/p')
pages=$(cd "$prefix/share/man/man1" 2>/dev/null && ls | grep -vx 'tavlen-ipp\.1\.gz')
[ -f "$prefix/share/man/man1/tavlen-ipp.1.gz" ] && pass "tavlen-ipp(1) is installed" || fail "no tavlen-ipp(1)"
same_list "a manual page per subcommand" \
  "$( (printf 'tavlen.1.gz\n'; printf 'tavlen-%s.1.gz\n' $subcommands) | sort)" "$(sort <<<"$pages")"
man_warnings=$(for p in "$prefix"/share/man/man1/*.1.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$p" 2>&1 >/dev/null; done)
[ -z "$man_warnings" ] && pass "man reads every page without warnings" || fail "man warns: $man_warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/tavlen-qr.1.gz" 2>/dev/null | grep -q -- '--level TEXT' && pass "tavlen-qr(1) holds the options of tavlen qr --help" ||
  fail "tavlen-qr(1) lacks the options of tavlen qr --help"
# The completions: bash's completes subcommands, options and port forms;
# zsh and fish read theirs without a syntax error.
completes() {  # completes WORD...: what bash completion offers for the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tavlen; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$prefix/share/bash-completion/completions/tavlen" "$@"
}
[ "$(completes tavlen de | sort | tr '\n' ' ')" == "demo devices " ] &&
  grep -qx -- --port <<<"$(completes tavlen --trace t.txt send --po)" &&
  grep -qx lpt1 <<<"$(completes tavlen status --port l)" &&
  pass "bash completes subcommands, options and ports" || fail "bash completion: $(completes tavlen de)"
for shell in zsh fish; do
  if command -v $shell >/dev/null; then
    f=$(ls "$prefix"/share/$shell/*/*tavlen*)
    $shell -n "$f" && pass "$shell reads $(basename "$f")" || fail "$shell cannot read $(basename "$f")"
  else
    fail "$shell is not installed (tools/packages.sh)"
  fi
done
consumers install "$prefix" "$prefix/$libdir"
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
  # archive of the pure base pieces it is linked from, and its picture and
  # font module beside it), nothing else: no tests, tool, virtual printer,
  # demo or benchmarks.
  built=$(cd "$sub" && find . -path ./CMakeFiles -prune -o -path '*/CMakeFiles' -prune -o -type f \
    \( -name '*.so*' -o -name '*.a' -o -perm -u+x \) -print | sed 's|^\./||' | sort)
  same_list "subproject build outputs" \
    "$(printf '%s\n' label tavlen/libtavlen.so.$version tavlen/libtavlen_base.a \
      tavlen/tavlen$major/libtavlen-media.so | sort)" "$built"
  mkdir -p "$sub/run" && (cd "$sub/run" && ../label) || fail "subproject consumer failed"
  check_label "subproject consumer" "$sub/run"
else
  fail "the subproject does not build"; tail -20 "$scratch/sub.log"
fi

echo "--- Debian packages"
rm -rf "$build/packages"
if (cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1); then
  arch=$(dpkg --print-architecture)
  lib=libtavlen$major
  declare -A package_of=([runtime]=$lib [dev]=libtavlen-dev [tools]=tavlen-tools [ipp]=tavlen-ipp)
  deb_files() { dpkg-deb -c "$1" | grep -v '^d' | awk '{ print $6 }' | sed 's|^\./usr/||' | sort; }
  for component in runtime dev tools ipp; do
    name=${package_of[$component]}
    deb=$build/packages/${name}_${version}_$arch.deb
    if [ ! -f "$deb" ]; then fail "no $(basename "$deb")"; continue; fi
    same_list "$name files" "$( (expected_files linux "$component"; expected_files deb "$component") | sort)" \
      "$(deb_files "$deb")"
    [ "$(dpkg-deb -f "$deb" Version)" == "$version" ] || fail "$name has version $(dpkg-deb -f "$deb" Version)"
  done
  ls "$build/packages"/*.deb "$build/packages"/*.ddeb | sed "s|$build/packages/||" | sort >"$scratch/made"
  same_list "the packages made" "$(printf '%s\n' "libtavlen-dev_${version}_$arch.deb" "${lib}-dbgsym_${version}_$arch.ddeb" \
    "${lib}_${version}_$arch.deb" "tavlen-tools-dbgsym_${version}_$arch.ddeb" "tavlen-tools_${version}_$arch.deb" \
    "tavlen-ipp-dbgsym_${version}_$arch.ddeb" "tavlen-ipp_${version}_$arch.deb" | sort)" \
    "$(cat "$scratch/made")"
  runtime=$build/packages/${lib}_${version}_$arch.deb
  dev=$build/packages/libtavlen-dev_${version}_$arch.deb
  tools=$build/packages/tavlen-tools_${version}_$arch.deb
  ipp=$build/packages/tavlen-ipp_${version}_$arch.deb

  # lintian, pedantic: no error and no warning (its notes are shown).
  lint=$(lintian -I --pedantic "$build/packages"/*.deb "$build/packages"/*.ddeb 2>&1 | grep -v 'running with root privileges')
  [ -n "$lint" ] && echo "$lint" | sed 's/^/  lintian: /'
  if grep -q '^[EW]: ' <<<"$lint"; then fail "lintian finds errors or warnings"; else pass "lintian: no errors or warnings"; fi

  fields() { dpkg-deb -f "$1" "$2"; }
  [ "$(fields "$runtime" Multi-Arch)" == same ] && [ "$(fields "$dev" Multi-Arch)" == same ] &&
    [ "$(fields "$tools" Multi-Arch)" == foreign ] && [ "$(fields "$ipp" Multi-Arch)" == foreign ] &&
    pass "Multi-Arch: same, same, foreign, foreign" || fail "the Multi-Arch fields"
  [ "$(fields "$runtime" Maintainer)" == "$(sed -n 's/^TAVLEN_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")" ] &&
    ! grep -qi 'example\.org' <<<"$(fields "$runtime" Maintainer; fields "$runtime" Homepage)" &&
    pass "Maintainer: $(fields "$runtime" Maintainer)" || fail "Maintainer or Homepage is a placeholder"
  depends=$(fields "$runtime" Depends)
  # The package names each depended-on library comes in (image libraries
  # the library links later come in the same way, from dpkg-shlibdeps).
  depended=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
  missing=""
  for l in libc6 libstdc++6 libgcc-s1 libfreetype6 libfontconfig1 libharfbuzz0b libfribidi0 libpng16-16 libjpeg62-turbo libgif7 libtiff6; do
    grep -qxF "$l" <<<"$depended" || missing+=" $l"
  done
  [ -z "$missing" ] && pass "$lib depends on: $depends" || fail "$lib does not depend on$missing: $depends"
  [ "$(fields "$dev" Depends)" == "$lib (= $version)" ] && pass "libtavlen-dev depends on $lib (= $version)" ||
    fail "libtavlen-dev depends on '$(fields "$dev" Depends)'"
  tr ',' '\n' <<<"$(fields "$tools" Depends)" | grep -qx " *$lib (= $version)" &&
    pass "tavlen-tools depends on $lib (= $version)" || fail "tavlen-tools depends on '$(fields "$tools" Depends)'"
  ipp_depends=$(tr ',' '\n' <<<"$(fields "$ipp" Depends)" | awk '{ print $1 }')
  for d in "$lib" libpappl1 init-system-helpers; do
    grep -qxF "$d" <<<"$ipp_depends" || fail "tavlen-ipp does not depend on $d: $(fields "$ipp" Depends)"
  done
  tr ',' '\n' <<<"$(fields "$ipp" Depends)" | grep -qx " *$lib (= $version)" &&
    pass "tavlen-ipp depends on $lib (= $version), libpappl1 and init-system-helpers" ||
    fail "tavlen-ipp depends on '$(fields "$ipp" Depends)'"
  # The printer application's service: the unit runs the server with its log
  # in syslog at boot; the maintainer scripts (enable and start, stop,
  # forget) are shell that parses.
  rm -rf "$scratch/ipp" && dpkg -x "$ipp" "$scratch/ipp"
  unit=$scratch/ipp/usr/lib/systemd/system/tavlen-ipp.service
  grep -qx 'ExecStart=/usr/bin/tavlen-ipp server -o log-file=syslog' "$unit" 2>/dev/null &&
    pass "tavlen-ipp.service runs tavlen-ipp server -o log-file=syslog" || fail "tavlen-ipp.service: its ExecStart"
  grep -qx 'WantedBy=multi-user.target' "$unit" 2>/dev/null && pass "tavlen-ipp.service is wanted by multi-user.target" ||
    fail "tavlen-ipp.service: its WantedBy"
  for script in postinst prerm postrm; do
    dpkg-deb -I "$ipp" $script >"$scratch/$script" 2>/dev/null && sh -n "$scratch/$script" ||
      fail "tavlen-ipp: no $script that sh reads"
  done

  # The library's control files: shlibs, the symbols of every export, the
  # ldconfig trigger and no maintainer scripts.
  shlibs=$(dpkg-deb -I "$runtime" shlibs 2>/dev/null)
  [ "$shlibs" == "libtavlen $major $lib (>= $version)" ] && pass "shlibs: $shlibs" || fail "shlibs: '$shlibs'"
  dpkg-deb -I "$runtime" symbols >"$scratch/symbols" 2>/dev/null
  same_list "the symbols file's names" "$(sort "$build/generated/exports.txt")" \
    "$(sed -n 's/^ \([A-Za-z_0-9]*\)@Base .*/\1/p' "$scratch/symbols" | sort)"
  [ "$(dpkg-deb -I "$runtime" triggers 2>/dev/null)" == "activate-noawait ldconfig" ] &&
    ! dpkg-deb -I "$runtime" postinst >/dev/null 2>&1 && ! dpkg-deb -I "$runtime" postrm >/dev/null 2>&1 &&
    pass "$lib has the ldconfig trigger and no maintainer scripts" || fail "$lib: ldconfig trigger or maintainer scripts"
  # The -dbgsym packages: the debug information of each stripped binary
  # (the library's package has two: the library and its media module; the
  # tools' package two: the tool and its PDF module),
  # found by its build ID.
  for pair in "$lib:usr/lib/$(basename "$libdir")/libtavlen.so.$version" \
      "$lib:usr/lib/$(basename "$libdir")/tavlen$major/libtavlen-media.so" "tavlen-tools:usr/bin/tavlen" \
      "tavlen-tools:usr/lib/$(basename "$libdir")/tavlen-tools/libtavlen-pdf.so" \
      "tavlen-ipp:usr/bin/tavlen-ipp"; do
    name=${pair%%:*} file=${pair#*:}
    rm -rf "$scratch/x" && dpkg -x "$build/packages/${name}_${version}_$arch.deb" "$scratch/x" &&
      dpkg -x "$build/packages/${name}-dbgsym_${version}_$arch.ddeb" "$scratch/x"
    id=$(readelf -n "$scratch/x/$file" | sed -n 's/.*Build ID: //p')
    if [ -n "$id" ] && ! readelf -S "$scratch/x/$file" | grep -q '\.debug_info' &&
        readelf -S "$scratch/x/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>/dev/null | grep -q '\.debug_info' &&
        grep -qw "$id" <<<"$(dpkg-deb -f "$build/packages/${name}-dbgsym_${version}_$arch.ddeb" Build-Ids)"; then
      pass "$file is stripped; its debug information is in $name-dbgsym"
    else
      fail "$file: stripped, with its debug information in $name-dbgsym?"
    fi
  done

  root=$scratch/root
  dpkg -x "$runtime" "$root" && dpkg -x "$dev" "$root"
  shared_object "packaged library" "$root/usr/$libdir/libtavlen.so.$version"
  consumers "unpacked packages" "$root/usr" "$root/usr/$libdir"

  # apt-get installs the three packages into a clean Debian root, with
  # their dependencies from Debian's mirror; the tool runs there and the
  # consumer builds there against the installed packages.
  if [ "${TAVLEN_DEB_ROOT:-}" == skip ]; then
    echo "skipped: the install into a clean root (TAVLEN_DEB_ROOT=skip)"
  else
    "$here/clean_root.sh" "$scratch/clean" "$here/consumer" "$version" "$runtime" "$dev" "$tools" "$ipp" ||
      fail "the packages do not install and work in a clean Debian root"
  fi
else
  fail "cpack -G DEB"; tail -30 "$scratch/cpack.log"
fi
finish
