#!/usr/bin/env bash
# Installs what is missing (with CAF 0.17 for the CAF rows and taskset for the
# one-CPU rows), builds tavrin and the reference programs in build-bench
# (Release) and runs the benchmarks; results go to results/.
# Arguments are passed to bench/run_bench.py (for example --quick).
# The build's own output goes to build-bench/build.log, shown only when a
# step fails; each step and each benchmark section says when it starts.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "bench: $*" >&2; }
log=build-bench/build.log
# Runs a build command with its output in the log; on failure, shows the
# log's end and stops.
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    step "failed: $*; the end of $log:"
    tail -n 40 "$log" >&2
    exit 1
  fi
}

step "[1/4] installing what is missing"
./scripts/install-deps.sh libcaf-dev util-linux
mkdir -p build-bench
: >"$log"
step "[2/4] configuring build-bench (Release); the build's output goes to $log"
quietly cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF
targets=(tavrin bare_orb raw_socket tavrin_send_message)
# caf_pingpong is a target where CAF was found.
if cmake --build build-bench --target help | grep caf_pingpong >/dev/null; then
  targets+=(caf_pingpong)
fi
# state_lock_bench is a target where Google Benchmark was found.
if cmake --build build-bench --target help | grep state_lock_bench >/dev/null; then
  targets+=(state_lock_bench)
fi
step "[3/4] building ${targets[*]}"
quietly cmake --build build-bench -j"$(nproc)" --target "${targets[@]}"
step "[4/4] running the benchmarks"
python3 bench/run_bench.py --tavrin build-bench/tavrin --bare build-bench/bench/bare_orb \
  --raw build-bench/bench/raw_socket --caf build-bench/bench/caf_pingpong \
  --send-tool build-bench/tavrin_send_message --results results "$@"
