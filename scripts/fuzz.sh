#!/usr/bin/env bash
# Longer fuzz run of every libFuzzer target (console line reader and splits,
# properties reader, event readers and builders), all targets at once, each on
# one core for the given number of seconds.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR] [TARGET...]
#
# Defaults: 300 seconds, build directory "build", targets console, properties
# and events. The corpus grows in BUILD_DIR/tests/fuzz/corpus/<target> (the
# short CTest runs use it too) from the seeds in tests/fuzz/corpus/<target>;
# logs go to BUILD_DIR/tests/fuzz/logs, and an input that breaks a target to
# BUILD_DIR/tests/fuzz/artifacts. Exit status 0 when no target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
build=${2:-build}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(console properties events)
case $seconds in '' | *[!0-9]*) echo "SECONDS_PER_TARGET must be a whole number: $seconds" >&2; exit 2 ;; esac

./scripts/install-deps.sh
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

fuzz_dir=$build/tests/fuzz
mkdir -p "$fuzz_dir/logs" "$fuzz_dir/artifacts"
pids=()
stop_all() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap 'stop_all; exit 130' INT TERM

for target in "${targets[@]}"; do
  binary=$fuzz_dir/fuzz_$target
  [ -x "$binary" ] || { echo "No fuzz target $binary (is clang++ installed?)" >&2; stop_all; exit 2; }
  mkdir -p "$fuzz_dir/corpus/$target"
  options=(-max_total_time="$seconds" -timeout=10 -max_len=16384 -print_final_stats=1
           -artifact_prefix="$fuzz_dir/artifacts/$target-")
  [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")
  echo "fuzz_$target: ${seconds}s, log $fuzz_dir/logs/$target.log"
  "$binary" "${options[@]}" "$fuzz_dir/corpus/$target" "tests/fuzz/corpus/$target" \
    >"$fuzz_dir/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$target: passed ($(grep -a -h '^stat::number_of_executed_units' "$fuzz_dir/logs/$target.log" | awk '{print $2}') inputs)"
  else
    failed=1
    echo "fuzz_$target: FAILED; end of $fuzz_dir/logs/$target.log:" >&2
    tail -n 30 "$fuzz_dir/logs/$target.log" >&2
    echo "Reproduce with: $fuzz_dir/fuzz_$target <artifact from $fuzz_dir/artifacts>" >&2
  fi
done
exit $failed
