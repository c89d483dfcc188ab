#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The tests (the real player among them), then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (the real player is not played again there).
cmake --workflow --preset ci
cmake --workflow --preset asan

# clang-tidy, clazy and clang-format on the program's sources.
bash scripts/lint.sh

# The Linux folder, unpacked in a Debian root without Qt (as root; skipped with its reason
# elsewhere).
bash scripts/test-linux-package.sh

# A short run of every fuzz target.
bash scripts/fuzz.sh "${YOMIBAKO_FUZZ_SECONDS:-15}"
