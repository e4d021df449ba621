# Shared by the install and package checks (sourced).
# shellcheck shell=bash
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
failures=0

# The label tests/package/consumer/label.c writes, as the printer receives it.
expected_label=$'N\r\nH8\r\nq832\r\nT10,20,0,3,1,1,N,"ABC"\r\nW1,1\r\n'

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# expected_files PLATFORM [COMPONENT]: the rows of installed-files.txt, sorted,
# with LIBDIR replaced by $libdir (the build's library folder).
expected_files() {
  awk -v p="$1" -v c="${2:-}" -v l="${libdir:-lib}" \
    '$1 == p && (c == "" || $2 == c) { sub(/^LIBDIR/, l, $3); print $3 }' "$here/installed-files.txt" | sort
}

# same_list WHAT EXPECTED ACTUAL: compares two sorted lists.
same_list() {
  if [ "$2" == "$3" ]; then
    pass "$1"
  else
    fail "$1 differs (< expected, > found):"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | grep '^[<>]'
  fi
}

# files_below DIR: the files and links below DIR, relative, sorted.
files_below() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }

# check_label WHAT DIR: DIR/PBuffi.txt holds the expected label.
check_label() {
  if [ -f "$2/PBuffi.txt" ] && [ "$(cat "$2/PBuffi.txt"; echo .)" == "$expected_label." ]; then
    pass "$1 wrote the label"
  else
    fail "$1 did not write the expected label"
    [ -f "$2/PBuffi.txt" ] && od -c "$2/PBuffi.txt" | head -10
  fi
}

# The project's version and the library folder, from the build's cache.
project_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }
build_libdir() { sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$1/CMakeCache.txt"; }

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
