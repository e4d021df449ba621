#!/usr/bin/env bash
# Checks the Windows install and zip of a cross build of the library:
#   tests/package/windows.sh BUILD_DIR [LIBTAVLEN_SO]
# Run inside a wine session (tools/wine-session.sh). Installs into a scratch
# prefix and compares the files with installed-files.txt and with the zip;
# checks that the .def, the DLL's export table, TAVLEN.lib (and, when given,
# the Linux shared object) hold exactly the header's exports; links a C
# consumer against TAVLEN.lib with lld and against libtavlen.dll.a with
# mingw and runs both under wine; reads the DLL's version resource back
# through GetFileVersionInfoW; builds a consumer with find_package(tavlen)
# against the installed CMake package in a cross build of its own and runs
# it; checks that the DLL and the tool are stripped with their debug
# information beside them (debug links), and that the bindings are there.
set -uo pipefail
source "$(dirname "$0")/common.sh"
build=$(cd "$1" && pwd)
so=${2:-}
version=$(project_version "$build")
scratch=$(mktemp -d /tmp/tavlen-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export WINEDEBUG=-all

# The bindings component: the source tree's binding files (tests and Python
# caches left out), installed as they are.
bindings_files() {
  (cd "$source_dir" && find bindings/python bindings/dotnet bindings/pascal -type f ! -path '*/tests/*' \
    ! -path '*/__pycache__/*' ! -path '*.egg-info/*' | sort)
}
windows_files() { (expected_files windows; bindings_files) | sort; }

echo "--- install and zip"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
same_list "installed files" "$(windows_files)" "$(files_below "$prefix")"
# tavlen.exe runs beside the installed DLL.
mkdir -p "$scratch/run-tool"
(cd "$scratch/run-tool" && wine "$prefix/bin/tavlen.exe" demo </dev/null >/dev/null) &&
  [ -s "$scratch/run-tool/PBuffi.txt" ] && pass "the installed tavlen.exe writes the demo label" ||
  fail "the installed tavlen.exe does not run"
rm -rf "$build/packages"
zip=$build/packages/tavlen-$version-win64.zip
if (cd "$build" && cpack -G ZIP >"$scratch/cpack.log" 2>&1) && [ -f "$zip" ]; then
  same_list "files in $(basename "$zip")" "$(windows_files)" \
    "$(/usr/bin/python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")"
  mkdir -p "$scratch/zip" && /usr/bin/python3 -m zipfile -e "$zip" "$scratch/zip"
  diff -r "$prefix" "$scratch/zip" >/dev/null && pass "the zip holds the installed files" ||
    fail "the zip's files differ from the installed ones"
else
  fail "cpack -G ZIP made no $(basename "$zip")"; tail -20 "$scratch/cpack.log"
fi

echo "--- exports"
so_args=()
[ -n "$so" ] && so_args=(--so "$so")
/usr/bin/python3 "$here/check_exports.py" --list "$build/generated/exports.txt" --def "$prefix/lib/TAVLEN.def" \
  --dll "$prefix/bin/TAVLEN.dll" --lib "$prefix/lib/TAVLEN.lib" "${so_args[@]}" &&
  pass "the .def, the DLL, TAVLEN.lib${so:+ and libtavlen.so} export the same names" ||
  fail "the exports differ"

echo "--- consumers"
# run_under_wine WHAT EXE: the program beside the installed DLL, in a
# directory of its own.
run_under_wine() {
  local dir=$scratch/run-$1
  mkdir -p "$dir" && cp "$2" "$prefix/bin/TAVLEN.dll" "$dir/"
  (cd "$dir" && wine "./$(basename "$2")" </dev/null) || fail "$1 failed under wine"
  check_label "$1" "$dir"
}
libgcc_dir=$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-libgcc-file-name)")
if clang --target=x86_64-w64-mingw32 -fuse-ld=lld -I "$prefix/include" -L "$libgcc_dir" \
    "$here/consumer/label.c" "$prefix/lib/TAVLEN.lib" -o "$scratch/label-lib.exe"; then
  grep -q "DLL Name: TAVLEN.dll" <<<"$(x86_64-w64-mingw32-objdump -p "$scratch/label-lib.exe")" &&
    pass "the consumer linked against TAVLEN.lib imports TAVLEN.dll" || fail "TAVLEN.dll is not imported"
  run_under_wine "consumer linked against TAVLEN.lib" "$scratch/label-lib.exe"
else
  fail "lld cannot link the consumer against TAVLEN.lib"
fi
if x86_64-w64-mingw32-gcc-posix -Wall -Werror -I "$prefix/include" "$here/consumer/label.c" \
    -L "$prefix/lib" -ltavlen -o "$scratch/label-mingw.exe"; then
  run_under_wine "consumer linked against libtavlen.dll.a" "$scratch/label-mingw.exe"
else
  fail "mingw cannot link the consumer against libtavlen.dll.a"
fi

echo "--- CMake package"
# find_package(tavlen) in a Windows build of the consumer project.
if cmake -S "$here/consumer" -B "$scratch/cmake-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw64.cmake" \
    -Dtavlen_DIR="$prefix/lib/cmake/tavlen" >"$scratch/cmake-win.log" 2>&1 &&
    cmake --build "$scratch/cmake-win" >>"$scratch/cmake-win.log" 2>&1; then
  run_under_wine "find_package consumer" "$scratch/cmake-win/label.exe"
else
  fail "the find_package consumer does not build for Windows"; tail -20 "$scratch/cmake-win.log"
fi

echo "--- debug information"
# The DLL: no DWARF of its own, a debug link to the file beside it, which
# holds the DWARF.
for binary in TAVLEN.dll; do
  file=$prefix/bin/$binary
  sections=$(x86_64-w64-mingw32-objdump -h "$file")
  link=$(x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink=/dev/stdout "$file" 2>/dev/null | tr -d '\0' | head -c 200)
  if ! grep -q '\.debug_info' <<<"$sections" && grep -q '\.gnu_debuglink' <<<"$sections" &&
      [[ "$link" == "$binary.debug"* ]] && x86_64-w64-mingw32-objdump -h "$file.debug" | grep -q '\.debug_info'; then
    pass "$binary is stripped, its debug information in $binary.debug"
  else
    fail "$binary: stripped with a debug link to $binary.debug?"
  fi
done
# The tool is stripped; its debug information is not shipped.
x86_64-w64-mingw32-objdump -h "$prefix/bin/tavlen.exe" | grep -q '\.debug_info' && fail "tavlen.exe is not stripped" ||
  pass "tavlen.exe is stripped"

echo "--- bindings"
# As they are in the source tree (the installed file list says which).
same=1
for f in $(bindings_files); do
  cmp -s "$source_dir/$f" "$prefix/$f" || { fail "$f differs from the source tree's"; same=0; }
done
[ $same -eq 1 ] && pass "the Python, C# and Pascal bindings are in the zip as in the source tree"

echo "--- version resource"
if x86_64-w64-mingw32-gcc-posix -Wall -Werror "$here/version_info.c" -lversion -o "$scratch/version_info.exe"; then
  cp "$prefix/bin/TAVLEN.dll" "$scratch/"
  got=$(cd "$scratch" && wine ./version_info.exe TAVLEN.dll </dev/null | tr -d '\r')
  want="file version: $version.0
product version: $version.0
FileVersion: $version
ProductVersion: $version
ProductName: TAVLEN
FileDescription: TAVLEN label printer library"
  same_list "the DLL's version resource" "$want" "$got"
else
  fail "version_info.exe does not build"
fi
finish
