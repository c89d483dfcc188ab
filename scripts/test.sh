#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug --parallel "$(nproc)"
ctest --preset debug

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan
cmake --build --preset asan --parallel "$(nproc)"
ctest --preset asan

# A short run of every fuzz target.
bash scripts/fuzz.sh "${YOMIBAKO_FUZZ_SECONDS:-15}"
