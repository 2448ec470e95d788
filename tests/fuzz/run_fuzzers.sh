#!/usr/bin/env bash
# Builds the fuzz targets for libFuzzer with clang and fuzzes each of them for
# the given number of seconds, starting from a copy of its committed seeds and
# of the inputs that once failed.  Skips (status 0) when clang or its libFuzzer
# runtime is missing.  An input that fails is shown and kept in
# BUILD_DIR/findings/TARGET/ (outside the scratch folder, which is removed at
# the end); copy it under tests/fuzz/regressions/TARGET/ once it is fixed.
# With 0 seconds the targets are built only.
#   tests/fuzz/run_fuzzers.sh [SECONDS [BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
build=${2:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 ||
   ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  echo "fuzzing skipped: clang++ with libFuzzer is not installed"
  exit 0
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINBREED_FUZZ=ON -DINBREED_WERROR=ON
cmake --build "$build" -j "$jobs" --target fuzz_free_form fuzz_whole_run
[ "$seconds" != 0 ] || exit 0

bin=$(cd "$build" && pwd)/tests/fuzz
targets=(free_form whole_run)
# The targets fuzz side by side, each on a processor of its own where there
# are enough; the results are shown in order once both are done.
for target in "${targets[@]}"; do
  work="$probe/$target"
  found="$(cd "$build" && pwd)/findings/$target"
  mkdir -p "$work/corpus" "$found"
  cp tests/fuzz/corpus/$target/* "$work/corpus/"
  find tests/fuzz/regressions/$target -type f ! -name README.md -exec cp {} "$work/corpus/" \;
  echo "fuzzing $target for $seconds s"
  (cd "$work"
   if "$bin/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$found/" corpus > "$work/log" 2>&1; then
     echo 0 > "$work/status"
   else
     echo 1 > "$work/status"
   fi) &
done
wait

status=0
for target in "${targets[@]}"; do
  work="$probe/$target"
  found="$(cd "$build" && pwd)/findings/$target"
  if [ "$(cat "$work/status")" != 0 ]; then
    status=1
    echo "fuzzing $target failed:"
    tail -n 60 "$work/log"
    for input in "$found"/*; do
      [ -f "$input" ] || continue
      echo "--- failing input $input:"
      od -A d -c "$input" | head -n 40
    done
  else
    echo "$target:"
    grep -E '^(Done|stat::number_of_executed_units)' "$work/log" || true
  fi
done
exit $status
