#!/usr/bin/env bash
# Installs what is missing, builds tavrin and runs the Hello World demo on a
# private, automatically started Naming Service.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec python3 scripts/demo.py "$@"
