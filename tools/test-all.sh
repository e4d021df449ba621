#!/usr/bin/env bash
# Runs every test: the Linux build with AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests of the serial reader thread under
# ThreadSanitizer, the Windows DLL's tests under wine with its install and
# zip, the Python, C# and Pascal bindings, the fuzz targets for a bounded
# time, a build of the benchmarks, and the Linux install and Debian
# packages. Installs what it needs first. Exits non-zero when any stage
# fails.
#
#   TAVLEN_FUZZ_SECONDS   seconds per fuzz target (default 60)
#   TAVLEN_JOBS           parallel build and test jobs (default: the number of cores)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${TAVLEN_JOBS:-$(nproc)}
# A test that fails is run once more before its stage fails: a few tests on
# serial lines and read-back timing have failed once on heavily loaded machines
# and passed on every rerun. Each such rerun is printed in the log.
retry="--repeat until-pass:2"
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
    (cd build/test-native && ctest -j"$jobs" $retry --output-on-failure)
}

# The tests labelled "threads" (the serial read-back channel's reader thread,
# on the fake platform and on a pty pair) under ThreadSanitizer.
threads() {
  cmake -S . -B build/test-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVLEN_TSAN=ON >/dev/null &&
    cmake --build build/test-tsan -j"$jobs" --target tavlen_thread_tests &&
    (cd build/test-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest -j"$jobs" $retry -L threads --no-tests=error --output-on-failure)
}

windows() {
  # The wine session must exist before the build: test discovery runs the
  # executables under wine.
  source tools/wine-session.sh start
  local rc=0
  cmake -S . -B build/test-mingw -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64.cmake >/dev/null &&
    cmake --build build/test-mingw -j"$jobs" &&
    (cd build/test-mingw && ctest -j"$jobs" $retry --output-on-failure) &&
    tests/package/windows.sh build/test-mingw "$(ls build/test-native/bin/libtavlen.so 2>/dev/null)" || rc=1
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

# The Python, C# and Pascal bindings against a plain (unsanitized) build of
# the library, loaded as applications load it.
bindings() {
  cmake -S . -B build/test-bindings -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVLEN_TESTS=OFF \
      -DTAVLEN_BINDING_TESTS=ON >/dev/null &&
    cmake --build build/test-bindings -j"$jobs" --target tavlen &&
    (cd build/test-bindings && ctest -j"$jobs" --output-on-failure)
}

benchmarks() {
  cmake -S . -B build/test-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVLEN_BENCH=ON -DTAVLEN_TESTS=OFF >/dev/null &&
    cmake --build build/test-bench -j"$jobs"
}

stage "Linux build, sanitizers" native
stage "Linux build, ThreadSanitizer (serial reader thread)" threads
stage "Windows build under wine" windows
stage "bindings (Python, C#, Pascal)" bindings
stage "fuzz targets" fuzz
stage "benchmarks build" benchmarks
# The install, the consumers and the Debian packages, from the benchmarks'
# Release build (which also shows that nothing of the benchmarks installs).
stage "Linux install and packages" tests/package/linux.sh build/test-bench "$jobs"

if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "All tests passed."
