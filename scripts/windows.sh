#!/usr/bin/env bash
# Builds Yomibako for 64-bit Windows on Debian, runs every test under Wine with
# the Japanese code page (932), and packs build/windows/yomibako-1.0.5-win64.zip.
#
# Qt for Windows is built once from Debian's own qt6-base source (the same
# version as the host's moc, rcc and uic) into a cache folder outside the
# checkout, keyed by that version; later runs reuse it. The first run takes
# about half an hour on two cores, later ones a minute or two.
#
#   YOMIBAKO_QT_CACHE   where the Windows Qt is kept
#                       (default: ${XDG_CACHE_HOME:-~/.cache}/yomibako)
#   YOMIBAKO_WINEPREFIX the private Wine prefix (default: build/windows/wine)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/windows"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

step() { printf '\n== %s\n' "$*"; }

# --- what this needs -------------------------------------------------------
step "Packages"
bash "$root/scripts/install-deps.sh"
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 locales dpkg-dev xz-utils zip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- Qt for Windows, built once --------------------------------------------
qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"   # e.g. 6.4.2+dfsg-10
cache="${YOMIBAKO_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/yomibako}"
qt="$cache/qt6-base-$qt_version-mingw64"
host_cmake="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake"

build_qt() {
  local work sources
  work="$(mktemp -d "$cache/qt-build.XXXXXX")"
  sources=/etc/apt/sources.list.d/yomibako-qt6-source.sources
  # The source comes through a deb-src entry of our own, removed again at once.
  cleanup_sources() { "${sudo_cmd[@]}" rm -f "$sources"; }
  trap cleanup_sources EXIT
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
    'Suites: bookworm' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${sudo_cmd[@]}" tee "$sources" >/dev/null
  "${sudo_cmd[@]}" apt-get update -q -o Dir::Etc::sourcelist="$sources" \
    -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0
  (cd "$work" && apt-get source -q "qt6-base=$qt_version")
  cleanup_sources
  trap - EXIT

  local src
  src="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)"
  # Debian's source leaves out wintab.h (no tablet events); OpenGL is not used
  # (and "dynamicgl" has to be switched off by name); DirectWrite stays on, as
  # the windows platform plugin uses its font database either way.
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$work/install" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
    -DQt6HostInfo_DIR="$host_cmake/Qt6HostInfo" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF \
    -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF
  cmake --build "$work/build" --parallel "$jobs"
  cmake --install "$work/build"
  rm -rf "$qt"
  mv "$work/install" "$qt"
  rm -rf "$work"
}

if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  step "Qt $qt_version for Windows (once, into $qt)"
  mkdir -p "$cache"
  started=$SECONDS
  build_qt
  echo "Qt built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
else
  step "Qt $qt_version for Windows: reusing $qt"
fi

# --- Yomibako for Windows ----------------------------------------------------
step "Yomibako for Windows"
cmake -S "$root" -B "$out/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_FIND_ROOT_PATH="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
  -DQt6HostInfo_DIR="$host_cmake/Qt6HostInfo"
cmake --build "$out/build" --parallel "$jobs"

# --- the tests under Wine, code page 932 -------------------------------------
step "Tests under Wine (code page 932)"
# Wine takes the ANSI code page from the locale: a Japanese one, generated privately.
locales="$out/locale"
if [ ! -d "$locales/ja_JP.UTF-8" ]; then
  mkdir -p "$locales"
  localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8"
fi
mingw_runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
pthread_runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
# Every Wine command runs in that locale; this script itself stays in the user's.
in_japanese() { env LOCPATH="$locales" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@"; }
export WINEPREFIX="${YOMIBAKO_WINEPREFIX:-$out/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
in_japanese wineboot -i >/dev/null 2>&1 || true
wineserver -w
windows_path() { in_japanese winepath -w "$1"; }
export WINEPATH="$(windows_path "$qt/bin");$(windows_path "$mingw_runtime");$(windows_path "$pthread_runtime")"
# Wine hands no QT_ variable to a Windows program; WINE-prefixed ones lose their prefix.
export WINEQT_QPA_PLATFORM=offscreen
in_japanese wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP |
  grep -q 'REG_SZ *932' || { echo "Wine does not run with code page 932 here" >&2; exit 1; }

passed=0 failed=0 skipped=0
results="$out/test-results"
rm -rf "$results"
mkdir -p "$results"
for test in "$out/build/tests"/tst_*.exe; do
  name="$(basename "$test" .exe)"
  log="$results/$name.txt"
  status=0
  (cd "$out/build/tests" && in_japanese timeout 900 wine "$test" -o "$(windows_path "$log"),txt" \
    >"$results/$name.out" 2>&1) || status=$?
  totals="$(grep -E '^Totals: ' "$log" 2>/dev/null | tail -n 1 || true)"
  if [ -z "$totals" ]; then
    echo "$name: no result (exit status $status)"
    cat "$results/$name.out" "$log" 2>/dev/null | tail -n 20
    failed=$((failed + 1))
    continue
  fi
  echo "$name: ${totals#Totals: }"
  p="$(sed -E 's/^Totals: ([0-9]+) passed.*/\1/' <<<"$totals")"
  f="$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$totals")"
  s="$(sed -E 's/.* ([0-9]+) skipped.*/\1/' <<<"$totals")"
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  if [ "$f" -gt 0 ] || [ "$status" -ne 0 ]; then
    grep -E -A4 '^(FAIL!|QFATAL|XPASS)' "$log" | head -n 60 || true
    [ "$f" -gt 0 ] || failed=$((failed + 1))
  fi
done

# --- the zip -------------------------------------------------------------------
step "Package"
package="$out/yomibako-1.0.5-win64"
rm -rf "$package" "$package.zip"
mkdir -p "$package/platforms" "$package/styles" "$package/translations"
cp "$out/build/src/yomibako.exe" "$package/"
x86_64-w64-mingw32-strip "$package/yomibako.exe"
cp "$qt/plugins/platforms/qwindows.dll" "$package/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$package/styles/"
# The DLLs those need, found by what each one imports, and nothing else.
declare -A copied=()
dll_source() {
  local name="$1" dir
  for dir in "$qt/bin" "$mingw_runtime" "$pthread_runtime"; do
    [ -f "$dir/$name" ] && { echo "$dir/$name"; return 0; }
  done
  return 0
}
add_imports() {
  local dll source
  for dll in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
    [ -n "${copied[$dll]:-}" ] && continue
    source="$(dll_source "$dll")"
    [ -n "$source" ] || continue   # a Windows system DLL
    copied[$dll]=1
    cp "$source" "$package/"
    add_imports "$source"
  done
}
for binary in "$package/yomibako.exe" "$package/platforms/qwindows.dll" \
  "$package/styles/qwindowsvistastyle.dll"; do
  add_imports "$binary"
done
# Only what runs: the debugging symbols stay behind.
find "$package" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
cp /usr/share/qt6/translations/qtbase_ja.qm "$package/translations/"
printf '[Paths]\r\nPrefix=.\r\nPlugins=.\r\nTranslations=translations\r\n' >"$package/qt.conf"
cp "$root/examples/asx.tpl" "$root/examples/entry.tpl" "$package/"
# The example settings, with VLC's usual place on Windows as the player.
sed 's|^PLAYERPATH=.*|PLAYERPATH=C:\\Program Files\\VideoLAN\\VLC\\vlc.exe\r|' \
  "$root/examples/CONF.INI" >"$package/CONF.INI"
sed 's/$/\r/' "$root/scripts/windows-readme.txt" >"$package/README.txt"
(cd "$out" && zip -q -r -9 "$(basename "$package").zip" "$(basename "$package")")
echo "$package.zip: $(du -k "$package.zip" | cut -f1) KiB"

if [ "${1:-}" = "--screenshot" ]; then
  # The unpacked zip alone (no WINEPATH), on the windows platform, in a Wine desktop of its
  # own on a virtual X display: Wine draws the window's frame as Windows does.
  step "Screenshot"
  bash "$root/scripts/install-deps.sh" --extra
  for p in imagemagick x11-utils fonts-wine; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$p"
  done
  (cd "$package" && in_japanese env -u WINEPATH -u WINEQT_QPA_PLATFORM \
    xvfb-run -a -s '-screen 0 800x600x24' bash -c '
      wine explorer /desktop=Yomibako,360x200 yomibako.exe &
      for _ in $(seq 120); do
        xwininfo -root -tree | grep -q "\"Yomibako\": (\"yomibako.exe\"" && break
        sleep 1
      done
      sleep 3   # the first paint
      import -window root -crop 360x200+0+0 +repage "$0"
      wineserver -k' "$root/docs/windows.png")
fi

echo
echo "($skipped skipped: cases that exist on Unix only, each with its reason in $results)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
