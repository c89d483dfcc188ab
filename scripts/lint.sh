#!/usr/bin/env bash
# The program's sources are clean for clang-tidy (.clang-tidy) and clazy (Qt's own checks,
# level 1), and formatted as .clang-format says. Uses the debug build's compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/debug/compile_commands.json ] || { cmake --preset debug >/dev/null && cmake --build --preset debug; }

# The files this system builds (the Windows ones are checked by the Windows build's warnings).
mapfile -t sources < <(git ls-files 'src/*.cpp' | grep -v '_win\.cpp$')
mapfile -t formatted < <(git ls-files '*.cpp' '*.h')

status=0
echo "== clang-tidy"
run-clang-tidy -quiet -p build/debug "${sources[@]/#/$PWD/}" >build/lint-tidy.log 2>&1 || status=1
grep -E '(warning|error):' build/lint-tidy.log | sed 's/\x1b\[[0-9;]*m//g' | sort -u || true

echo "== clazy (level 1)"
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} clazy-standalone -p build/debug --checks=level1 \
    --header-filter="$PWD/src/.*" {} >build/lint-clazy.log 2>&1 || status=1
if grep -E '(warning|error):' build/lint-clazy.log; then status=1; fi

echo "== clang-format"
clang-format --dry-run --Werror "${formatted[@]}" || status=1

[ "$status" -eq 0 ] && echo "lint: clean" || echo "lint: findings above"
exit "$status"
