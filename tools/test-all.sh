#!/usr/bin/env bash
# Runs every test: the Linux build with AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests of the serial reader thread under
# ThreadSanitizer, the Windows DLL's tests under wine, the fuzz
# targets for a bounded time, and a build of the benchmarks. Installs what it
# needs first. Exits non-zero when any stage fails.
#
#   TAVLEN_FUZZ_SECONDS   seconds per fuzz target (default 60)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

stage() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then echo "=== $name: passed"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

tools/packages.sh test || { echo "package installation failed"; exit 1; }

native() {
  cmake -S . -B build/test-native -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVLEN_SANITIZE=ON >/dev/null &&
    cmake --build build/test-native -j"$jobs" &&
    (cd build/test-native && ctest -j"$jobs" --output-on-failure)
}

# The serial read-back channel's reader thread, on the fake platform and on a
# pty pair, and LBL_ConnectEx's lookup thread, under ThreadSanitizer.
threads() {
  cmake -S . -B build/test-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVLEN_TSAN=ON >/dev/null &&
    cmake --build build/test-tsan -j"$jobs" --target unit_tests serial_tests &&
    (cd build/test-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest -j"$jobs" -R '^(ReadBack|SerialLine|Answers\.|ConnectEx\.)' --no-tests=error --output-on-failure)
}

# The DLL's export table names the calls as written, with no decoration.
exports_undecorated() {
  local table
  table=$(x86_64-w64-mingw32-objdump -p build/test-mingw/bin/TAVLEN.dll) || return 1
  grep -Eq '\] OpenPort$' <<<"$table" && grep -Eq '\] LBL_SetDarkness$' <<<"$table" ||
    { echo "TAVLEN.dll does not export OpenPort and LBL_SetDarkness undecorated"; return 1; }
}

windows() {
  # The wine session must exist before the build: test discovery runs the
  # executables under wine.
  source tools/wine-session.sh start
  local rc=0
  cmake -S . -B build/test-mingw -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64.cmake >/dev/null &&
    cmake --build build/test-mingw -j"$jobs" &&
    exports_undecorated &&
    (cd build/test-mingw && ctest -j"$jobs" --output-on-failure) || rc=1
  wine_session_stop
  return $rc
}

fuzz() {
  [ -f tests/fuzz/fuzz.cmake ] || { echo "no fuzz targets"; return 0; }
  # ctest in the fuzz build runs each target for TAVLEN_FUZZ_SECONDS.
  CC=clang CXX=clang++ cmake -S . -B build/test-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTAVLEN_FUZZ=ON -DTAVLEN_TESTS=OFF -DTAVLEN_FUZZ_SECONDS="${TAVLEN_FUZZ_SECONDS:-60}" >/dev/null &&
    cmake --build build/test-fuzz -j"$jobs" &&
    (cd build/test-fuzz && ctest -j"$jobs" --output-on-failure)
}

benchmarks() {
  cmake -S . -B build/test-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVLEN_BENCH=ON -DTAVLEN_TESTS=OFF >/dev/null &&
    cmake --build build/test-bench -j"$jobs"
}

stage "Linux build, sanitizers" native
stage "Linux build, ThreadSanitizer (serial reader thread)" threads
stage "Windows build under wine" windows
stage "fuzz targets" fuzz
stage "benchmarks build" benchmarks

if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "All tests passed."
