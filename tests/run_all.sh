#!/usr/bin/env bash
# Builds the program and runs every test: once in the normal (optimised)
# build, once with AddressSanitizer and UndefinedBehaviorSanitizer (the cases
# of twenty million records and more run in the normal build only), then the
# unit tests and a sample of end-to-end cases with ThreadSanitizer.  Compiler
# warnings are errors in these builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# Every build first.  With many processors all at once: while one links or
# compiles its longest file, the others keep the processors busy (on 15
# cores the builds take 50 s instead of 120).  With few, one after another,
# as builds side by side then only crowd each other out (on 2 cores 360 s
# instead of 280).  Each build's output goes to a log of its own, shown when
# the build fails.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
builds=()
build() {  # NAME COMMAND...: runs the command, its output in the log NAME
  local name=$1
  shift
  if [ "$jobs" -ge 8 ]; then
    ("$@") > "$logs/$name" 2>&1 &
    builds+=("$name:$!")
  elif ("$@") > "$logs/$name" 2>&1; then
    echo "build $name: done"
  else
    echo "build $name failed:"
    cat "$logs/$name"
    exit 1
  fi
}
configure_and_build() {  # DIR "TARGETS" CMAKE-OPTIONS...
  local dir=$1 targets=$2
  shift 2
  cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
}

# The Windows executable, cross-built with MinGW-w64; the normal build's tests
# then run it under Wine too (e2e_wine.*). CI installs both; elsewhere it is
# left out when either is missing.
windows=(-DINBREED_WINDOWS_EXE=)
wine=${INBREED_WINE:-/usr/lib/wine/wine64}
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x "$wine" ]; then
  build windows configure_and_build build-windows "" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DINBREED_TESTS=OFF
  windows=(-DINBREED_WINDOWS_EXE="$PWD/build-windows/inbreed.exe" -DINBREED_WINE="$wine")
elif [ -n "${CI:-}" ]; then
  echo "MinGW-w64 (x86_64-w64-mingw32-g++-posix) or Wine ($wine) is missing" >&2
  exit 1
fi
# The tests are on in every build, also where an earlier build of the
# program alone (-DINBREED_TESTS=OFF) left them off.
build normal configure_and_build build "" -DCMAKE_BUILD_TYPE=Release -DINBREED_WERROR=ON -DINBREED_TESTS=ON "${windows[@]}"
build sanitize configure_and_build build-sanitize "" -DCMAKE_BUILD_TYPE=Debug -DINBREED_SANITIZE=ON -DINBREED_WERROR=ON \
  -DINBREED_TESTS=ON
# The ThreadSanitizer build is made with clang where it is installed, so that
# clang's warnings too are errors in the program and in the tests it builds
# (the fuzz build below is clang's as well); else with the usual compiler.
tsan_compiler=()
if command -v clang++ >/dev/null; then
  tsan_compiler=(-DCMAKE_CXX_COMPILER=clang++)
elif [ -n "${CI:-}" ]; then
  echo "clang++ is missing" >&2
  exit 1
fi
build tsan configure_and_build build-tsan "inbreed unit_tests" "${tsan_compiler[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINBREED_TSAN=ON -DINBREED_WERROR=ON -DINBREED_TESTS=ON -DINBREED_WINDOWS_EXE=
# The fuzz targets (clang with libFuzzer; skipped without it).
build fuzz bash tests/fuzz/run_fuzzers.sh 0
failed=0
for entry in "${builds[@]}"; do
  name=${entry%%:*}
  if wait "${entry##*:}"; then
    echo "build $name: done"
  else
    echo "build $name failed:"
    cat "$logs/$name"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1

# A test step that finds no test fails (a build without its tests is no pass).
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs"

# Every pass that runs on several threads, under ThreadSanitizer: the unit
# tests of those passes, and end-to-end cases whose pedigrees are large
# enough for threads.
export TSAN_OPTIONS=halt_on_error=1
ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" -E '^(e2e|e2e_wine|docs|package|console|fuzz)\.'
python3 tests/e2e/run_e2e.py --binary build-tsan/inbreed --generator build/testing/generate_pedigree \
  --data-dir "${INBREED_DATA_DIR:-$PWD/../shared/data}" \
  --sanitized tests/e2e/cases/{progress,pairs,loops,matings}.toml
unset TSAN_OPTIONS

# A short run of the fuzz targets built above.
bash tests/fuzz/run_fuzzers.sh 20
