#!/usr/bin/env bash
# The small host QR call of TAVLEN.dll under wine beside the same call of
# libtavlen.so, in one run: both builds' qr_call_rounds, pinned to one core,
# run in turn RUNS times, each printing the median of its rounds.
#
#   bench/wine/run.sh LINUX_BUILD WINDOWS_BUILD [CORE [RUNS]]
#
# Both builds configured with -DTAVLEN_BENCH=ON. Starts a wine session of
# its own (tools/wine-session.sh) and prints each run's medians, then the
# medians over the runs and their ratio.
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
core=${3:-7}
runs=${4:-5}
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
source tools/wine-session.sh start
trap wine_session_stop EXIT
work=$(mktemp -d)
native=() dll=() native_raw=() dll_raw=()
for run in $(seq "$runs"); do
  n=$(cd "$work" && taskset -c "$core" "$linux/bin/qr_call_rounds" 7 20000 | tail -1)
  w=$(cd "$work" && WINEPATH="$windows/bin" taskset -c "$core" wine "$windows/bin/qr_call_rounds.exe" 7 20000 | tr -d '\r' | tail -1)
  echo "run $run: linux $n; windows $w"
  read -r _ _ nc _ nr <<<"$n"
  read -r _ _ wc _ wr <<<"$w"
  native+=("$nc") native_raw+=("$nr") dll+=("$wc") dll_raw+=("$wr")
done
rm -rf "$work"
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mn=$(median "${native[@]}") mw=$(median "${dll[@]}")
echo "median ns per call: linux $mn (raw writes $(median "${native_raw[@]}")), windows $mw (raw writes $(median "${dll_raw[@]}"))"
awk -v w="$mw" -v n="$mn" 'BEGIN { printf "windows / linux: %.2fx\n", w / n }'
