#!/usr/bin/env bash
# Runs every test: the Linux build with AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests of the serial reader thread under
# ThreadSanitizer, the Windows DLL's tests under wine with its install and
# zip, the Python, C# and Pascal bindings, the fuzz targets for a bounded
# time, the README's Release build (with the benchmarks), and the Linux
# install and Debian packages. Installs what it needs first. Exits non-zero
# when any stage fails.
#
# The stages run side by side (each in a build folder of its own under
# build/, its output in build/logs/STAGE.log); a stage that needs another's
# build waits for it. When a stage ends, its result and time are printed, and
# the whole log of a stage that failed.
#
#   TAVLEN_FUZZ_SECONDS   seconds per fuzz target (default 60)
#   TAVLEN_JOBS           parallel build and test jobs per stage (default: the number of cores)
#   TAVLEN_STAGES         the stages to run, separated by spaces (default: all);
#                         the stages they need are added
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=${TAVLEN_JOBS:-$(nproc)}
logs=$top/build/logs

tools/packages.sh test || { echo "package installation failed"; exit 1; }

# The same sources are compiled in several folders and again on the next
# run: ccache serves the repeats (paths below the checkout are hashed as
# relative ones, so another checkout of the same tree hits too).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$top
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# configure DIR ARGS...: a Ninja build folder, quietly.
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

# await STAGE: waits until STAGE has ended; fails when it failed.
await() {
  while [ ! -f "$logs/$1.rc" ]; do sleep 1; done
  [ "$(cat "$logs/$1.rc")" = 0 ] || { echo "stage '$1' failed: this stage cannot go on"; return 1; }
}

# ---- The stages.

# The README's hand build (GCC, Release, tests on), with the benchmarks and
# the binding tests added; the bindings and the package stages use it.
release() {
  configure build/release -DCMAKE_BUILD_TYPE=Release -DTAVLEN_BENCH=ON -DTAVLEN_BINDING_TESTS=ON -DTAVLEN_IPP_TESTS=ON &&
    cmake --build build/release -j"$jobs"
}

native() {
  configure build/test-native -DCMAKE_BUILD_TYPE=Debug -DTAVLEN_SANITIZE=ON &&
    cmake --build build/test-native -j"$jobs" &&
    (cd build/test-native && ctest -j"$jobs" --output-on-failure)
}

# The tests labelled "threads" (the serial read-back channel's reader thread,
# contexts, on the fake platform and on a pty pair) under ThreadSanitizer.
threads() {
  configure build/test-tsan -DCMAKE_BUILD_TYPE=Debug -DTAVLEN_TSAN=ON &&
    cmake --build build/test-tsan -j"$jobs" --target tavlen_thread_tests &&
    (cd build/test-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest -j"$jobs" -L threads --no-tests=error --output-on-failure)
}

windows() {
  # The wine session must exist before the build: test discovery runs the
  # executables under wine.
  source tools/wine-session.sh start
  local rc=0
  configure build/test-mingw -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64.cmake &&
    cmake --build build/test-mingw -j"$jobs" &&
    (cd build/test-mingw && ctest -j"$jobs" --output-on-failure) &&
    await release &&
    tests/package/windows.sh build/test-mingw build/release/bin/libtavlen.so &&
    tests/e2e/e2e_truetype_tests/dll_beside_so.sh build/test-mingw build/release || rc=1
  wine_session_stop
  return $rc
}

# The Python, C# and Pascal bindings against the Release build of the
# library (no sanitizers), loaded as applications load it.
bindings() {
  await release &&
    (cd build/release && ctest -j"$jobs" -L bindings --no-tests=error --output-on-failure)
}

fuzz() {
  [ -f tests/fuzz/fuzz.cmake ] || { echo "no fuzz targets"; return 0; }
  # ctest in the fuzz build runs each target for TAVLEN_FUZZ_SECONDS.
  CC=clang CXX=clang++ configure build/test-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTAVLEN_FUZZ=ON -DTAVLEN_TESTS=OFF -DTAVLEN_FUZZ_SECONDS="${TAVLEN_FUZZ_SECONDS:-60}" &&
    cmake --build build/test-fuzz -j"$jobs" &&
    (cd build/test-fuzz && ctest -j"$jobs" --output-on-failure)
}

# The printer application tavlen-ipp against real peers (ipptool, cupsd,
# Ghostscript, the virtual printer), on the Release build.
ipp() {
  await release &&
    (cd build/release && ctest -j"$jobs" -L ipp --no-tests=error --output-on-failure)
}

# The install, the consumers and the Debian packages, from the Release build
# (which also shows that nothing of the benchmarks or tests installs).
packages() {
  await release && tests/package/linux.sh build/release "$jobs"
}

# ---- Which stages, in the order they start, with their titles and the
# stages whose results they wait for.
order=(release native windows threads fuzz bindings ipp packages)
declare -A title=(
  [release]="Linux Release build (the README's build, benchmarks)"
  [native]="Linux build, sanitizers"
  [threads]="Linux build, ThreadSanitizer (threads)"
  [windows]="Windows build under wine"
  [bindings]="bindings (Python, C#, Pascal)"
  [fuzz]="fuzz targets"
  [ipp]="printer application tavlen-ipp"
  [packages]="Linux install and packages"
)
declare -A needs=([windows]=release [bindings]=release [ipp]=release [packages]=release)

declare -A wanted=()
for s in ${TAVLEN_STAGES:-${order[*]}}; do
  [ -n "${title[$s]:-}" ] || { echo "unknown stage '$s' (stages: ${order[*]})"; exit 2; }
  wanted[$s]=1
  [ -n "${needs[$s]:-}" ] && wanted[${needs[$s]}]=1
done

rm -rf "$logs"
mkdir -p "$logs"
declare -A pid=() started=()
for s in "${order[@]}"; do
  [ -n "${wanted[$s]:-}" ] || continue
  echo "=== ${title[$s]}: started"
  started[$s]=$SECONDS
  ( "$s" ) >"$logs/$s.log" 2>&1 </dev/null &
  pid[$s]=$!
done

failed=()
while [ ${#pid[@]} -ne 0 ]; do
  wait -n "${pid[@]}" 2>/dev/null
  for s in "${!pid[@]}"; do
    kill -0 "${pid[$s]}" 2>/dev/null && continue
    wait "${pid[$s]}"
    rc=$?
    echo "$rc" >"$logs/$s.rc"
    unset "pid[$s]"
    took=$((SECONDS - started[$s]))
    if [ "$rc" -eq 0 ]; then
      echo "=== ${title[$s]}: passed (${took} s)"
      tail -n 3 "$logs/$s.log" | sed 's/^/    /'
    else
      echo "=== ${title[$s]}: FAILED (${took} s); its log:"
      cat "$logs/$s.log"
      echo "=== end of the log of ${title[$s]}"
      failed+=("${title[$s]}")
    fi
  done
done

echo "=== all stages ended in ${SECONDS} s"
if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "All tests passed."
