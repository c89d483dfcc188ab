#!/usr/bin/env bash
# Runs the real program under a virtual X display with a window manager and Japanese fonts,
# and saves pictures of the main window with its list open, the play prompt and the settings
# dialog into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --extra
cmake --preset debug
cmake --build --preset debug --parallel "$(nproc)" --target yomibako yomibako_screenshot_driver

app=$(mktemp -d)
trap 'rm -rf "$app"' EXIT
cp build/debug/src/yomibako examples/asx.tpl examples/entry.tpl "$app/"
printf '[APP]\r\nPLAYERPATH=/usr/bin/xdg-open\r\nEDATE=%s\r\n' "$(date -d "$(date +%Y-%m-01) -4 months" +%Y/%m)" > "$app/CONF.INI"
mkdir -p docs
cat > "$app/session.sh" <<SESSION
openbox >/dev/null 2>&1 &
sleep 1
LD_PRELOAD="$PWD/build/debug/tests/libyomibako_screenshot_driver.so" YOMIBAKO_SHOTS="$PWD/docs" \
  QT_QPA_PLATFORM=xcb timeout 60 "$app/yomibako"
SESSION
xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" bash "$app/session.sh"

# The settings dialog again at 200 %, to show that it scales.
mkdir -p "$app/scaled"
sed -i "s#YOMIBAKO_SHOTS=\"$PWD/docs\"#YOMIBAKO_SHOTS=$app/scaled QT_SCALE_FACTOR=2#" "$app/session.sh"
xvfb-run -a -s "-screen 0 1600x1200x24 -dpi 96" bash "$app/session.sh"
cp "$app/scaled/settings-dialog.png" docs/settings-dialog-200.png
ls -l docs/*.png
