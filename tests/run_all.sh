#!/usr/bin/env bash
# Builds the program and runs every test: once in the normal (optimised)
# build, once with AddressSanitizer and UndefinedBehaviorSanitizer (the cases
# of twenty million records and more run in the normal build only), then the
# unit tests and a sample of end-to-end cases with ThreadSanitizer.  Compiler
# warnings are errors in these builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# The Windows executable, cross-built with MinGW-w64; the normal build's tests
# then run it under Wine too (e2e_wine.*). CI installs both; elsewhere it is
# left out when either is missing.
windows=(-DINBREED_WINDOWS_EXE=)
wine=${INBREED_WINE:-/usr/lib/wine/wine64}
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x "$wine" ]; then
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DINBREED_TESTS=OFF
  cmake --build build-windows -j "$jobs"
  windows=(-DINBREED_WINDOWS_EXE="$PWD/build-windows/inbreed.exe" -DINBREED_WINE="$wine")
elif [ -n "${CI:-}" ]; then
  echo "MinGW-w64 (x86_64-w64-mingw32-g++-posix) or Wine ($wine) is missing" >&2
  exit 1
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DINBREED_WERROR=ON "${windows[@]}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DINBREED_SANITIZE=ON -DINBREED_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Every pass that runs on several threads, under ThreadSanitizer: the unit
# tests of those passes, and end-to-end cases whose pedigrees are large
# enough for threads.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINBREED_TSAN=ON -DINBREED_WERROR=ON -DINBREED_WINDOWS_EXE=
cmake --build build-tsan -j "$jobs" --target inbreed unit_tests generate_pedigree
export TSAN_OPTIONS=halt_on_error=1
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -E '^(e2e|e2e_wine|docs|package|fuzz)\.'
python3 tests/e2e/run_e2e.py --binary build-tsan/inbreed --generator build-tsan/testing/generate_pedigree \
  --data-dir "${INBREED_DATA_DIR:-$PWD/../shared/data}" \
  --sanitized tests/e2e/cases/{progress,pairs,loops}.toml
unset TSAN_OPTIONS

# A short run of the fuzz targets (clang with libFuzzer; skipped without it).
bash tests/fuzz/run_fuzzers.sh 20
