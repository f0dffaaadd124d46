#!/usr/bin/env bash
# Builds the application as shipped, into build/release. The one place both scripts/run.sh and the
# test run build it from, so that what CI checks is what a user runs.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
