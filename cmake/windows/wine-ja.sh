#!/usr/bin/env bash
# The Windows build's emulator (CMAKE_CROSSCOMPILING_EMULATOR): runs a Windows program under
# Wine in a Japanese locale, so that Wine's ANSI code page is 932. A test program's QTest
# report goes to a file (Wine passes no console output of it on) and is printed afterwards.
#   YOMIBAKO_WINE_LOCALES  the folder of the generated ja_JP.UTF-8 locale (scripts/windows.sh)
#   WINEPREFIX, WINEPATH   as scripts/windows.sh sets them
set -u
program=$1
shift
run() {
  env LOCPATH="${YOMIBAKO_WINE_LOCALES:?}" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
    WINEDEBUG="${WINEDEBUG:--all}" WINEQT_QPA_PLATFORM=offscreen wine "$@"
}
case "$(basename "$program")" in
tst_*.exe)
  report="$PWD/$(basename "$program" .exe).report.txt"
  rm -f "$report"
  run "$program" -o "Z:${report//\//\\},txt" "$@"
  status=$?
  cat "$report" 2>/dev/null
  exit "$status"
  ;;
*)
  run "$program" "$@"
  ;;
esac
