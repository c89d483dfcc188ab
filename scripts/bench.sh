#!/usr/bin/env bash
# Builds in Release and runs every benchmark once; the table at the end gives each figure
# beside its baseline, the ratio and the goal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --extra
cmake --preset bench >/dev/null
cmake --build --preset bench --parallel "$(nproc)"
cd build/bench
./bench/yomibako_bench "$@"
