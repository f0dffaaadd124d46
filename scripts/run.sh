#!/usr/bin/env bash
# Builds Leafdock as shipped and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLEAFDOCK_TESTS=OFF -DLEAFDOCK_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target leafdock
exec ./build/release/leafdock "$@"
