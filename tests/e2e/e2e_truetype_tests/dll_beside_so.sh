#!/usr/bin/env bash
# The DLL's graphics of the script lines, drawn under wine by the Windows
# build's tests (in WINDOWS_BUILD/truetype-scripts), beside the Linux
# library's, drawn here by the test program of a Linux build.
#   dll_beside_so.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dll=$1/truetype-scripts
[ -f "$dll/latin.pcx" ] || { echo "no graphics of the DLL in $dll"; exit 1; }
so=$(mktemp -d)
trap 'rm -rf "$so"' EXIT
TAVLEN_TT_PEER_DIR=$so TAVLEN_TT_LINES=$here/script_lines.tsv \
  "$2/bin/e2e_truetype_tests" --gtest_filter=TrueTypePeer.WritesTheScriptLines >"$so/run.log" ||
  { cat "$so/run.log"; exit 1; }
echo "--- TrueType lines: the DLL under wine beside libtavlen.so"
/usr/bin/python3 "$here/script_lines.py" beside "$dll" "$so"
