#!/usr/bin/env bash
# Builds the program and runs every test: once in the normal (optimised)
# build, once with AddressSanitizer and UndefinedBehaviorSanitizer (the cases
# of twenty million records and more run in the normal build only).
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

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${windows[@]}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DINBREED_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# A short run of the fuzz targets (clang with libFuzzer; skipped without it).
bash tests/fuzz/run_fuzzers.sh 20
