#!/usr/bin/env bash
# Installs what is missing, builds, lays out a ready application folder and starts Yomibako.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --parallel "$(nproc)"

app=build/example-app
mkdir -p "$app"
cp build/release/src/yomibako "$app/"
# The example templates and settings; a CONF.INI already there keeps what was saved in it.
cp -n examples/asx.tpl examples/entry.tpl examples/CONF.INI "$app/" 2>/dev/null || true

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: run it under a virtual one with 'xvfb-run -a bash scripts/run.sh' (Debian package xvfb)." >&2
  exit 1
fi
echo "Starting $app/yomibako"
exec "$app/yomibako"
