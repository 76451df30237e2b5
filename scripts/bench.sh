#!/usr/bin/env bash
# Installs what is missing (with CAF 0.17 for the CAF rows and taskset for the
# one-CPU rows), builds tavrin and the reference programs in build-bench
# (Release) and runs the benchmarks; results go to results/.
# Arguments are passed to bench/run_bench.py (for example --quick).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh libcaf-dev util-linux
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF
targets=(tavrin bare_orb raw_socket tavrin_send_message)
# caf_pingpong is a target where CAF was found.
if cmake --build build-bench --target help | grep caf_pingpong >/dev/null; then
  targets+=(caf_pingpong)
fi
cmake --build build-bench -j"$(nproc)" --target "${targets[@]}"
python3 bench/run_bench.py --tavrin build-bench/tavrin --bare build-bench/bench/bare_orb \
  --raw build-bench/bench/raw_socket --caf build-bench/bench/caf_pingpong \
  --send-tool build-bench/tavrin_send_message --results results "$@"
echo "Results: results/bench.md, results/bench.json, results/table.png"
