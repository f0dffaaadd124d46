#!/usr/bin/env bash
# Builds Leafdock as shipped and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build-release.sh
exec ./build/release/leafdock "$@"
