#!/usr/bin/env bash
# Installs what is missing, builds tavrin and the bare-ORB reference in
# build-bench (Release) and runs the benchmarks; results go to results/.
# Arguments are passed to bench/run_bench.py (for example --quick).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF
cmake --build build-bench -j"$(nproc)" --target tavrin bare_orb tavrin_send_message
python3 bench/run_bench.py --tavrin build-bench/tavrin --bare build-bench/bench/bare_orb \
  --send-tool build-bench/tavrin_send_message --results results "$@"
echo "Results: results/bench.md, results/bench.json, results/concurrent.png"
