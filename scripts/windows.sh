#!/usr/bin/env bash
# Builds Yomibako for 64-bit Windows on Debian, runs every test under Wine with
# the Japanese code page (932), and packs the zip: the "windows" presets of
# CMakePresets.json do the build, the tests (ctest, with Wine as the emulator)
# and the zip (CPack); this script does what CMake cannot: the packages, Qt for
# Windows and the Wine prefix, and the closing count "N passed, M failed".
#
# Qt for Windows is built once from Debian's own qt6-base source (the same
# version as the host's moc, rcc and uic) into a cache folder outside the
# checkout, keyed by that version; later runs reuse it. The first run takes
# about half an hour on two cores, later ones a few minutes.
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
  wine wine64 locales dpkg-dev xz-utils unzip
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
debian_release="$(. /etc/os-release && echo "$VERSION_CODENAME")"  # e.g. bookworm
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
    "Suites: $debian_release" 'Components: main' \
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

# --- the Wine prefix, in the Japanese locale ------------------------------------
step "Wine prefix (code page 932)"
# Wine takes the ANSI code page from the locale: a Japanese one, generated privately.
locales="$out/locale"
if [ ! -d "$locales/ja_JP.UTF-8" ]; then
  mkdir -p "$locales"
  localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8"
fi
in_japanese() { env LOCPATH="$locales" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@"; }
export WINEPREFIX="$out/wine"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
in_japanese wineboot -i >/dev/null 2>&1 || true
wineserver -w
in_japanese wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP |
  grep -q 'REG_SZ *932' || { echo "Wine does not run with code page 932 here" >&2; exit 1; }

# What the presets take from here: the Windows Qt, and the folders of its DLLs for Wine.
mingw_runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
pthread_runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
windows_path() { in_japanese winepath -w "$1"; }
export YOMIBAKO_QT_WINDOWS="$qt" YOMIBAKO_QT_HOST_CMAKE="$host_cmake"
YOMIBAKO_WINEPATH="$(windows_path "$qt/bin");$(windows_path "$mingw_runtime");$(windows_path "$pthread_runtime")"
export YOMIBAKO_WINEPATH

# --- build, tests under Wine, the zip ------------------------------------------
step "Yomibako for Windows"
cmake --preset windows
cmake --build --preset windows --parallel "$jobs"

step "Tests under Wine (code page 932)"
log="$out/tests.log"
ctest --preset windows --verbose --output-log "$log" >/dev/null || true
grep -E '^ *[0-9]+/[0-9]+ Test +#' "$log" || true

step "Package"
cpack --preset windows
zip_file="$(ls -t "$out"/build/yomibako-*-win64.zip | head -n 1)"
echo "$zip_file: $(du -k "$zip_file" | cut -f1) KiB"

if [ "${1:-}" = "--screenshot" ]; then
  # The unpacked zip alone (no WINEPATH), on the windows platform, in a Wine desktop of its
  # own on a virtual X display: Wine draws the window's frame as Windows does.
  step "Screenshot"
  bash "$root/scripts/install-deps.sh" --extra
  for p in imagemagick x11-utils fonts-wine; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$p"
  done
  unpacked="$(mktemp -d)"
  (cd "$unpacked" && unzip -q "$zip_file")
  (cd "$unpacked"/yomibako-*-win64 && in_japanese env -u WINEPATH \
    xvfb-run -a -s '-screen 0 800x600x24' bash -c '
      wine explorer /desktop=Yomibako,360x200 yomibako.exe &
      for _ in $(seq 120); do
        xwininfo -root -tree | grep -q "\"Yomibako\": (\"yomibako.exe\"" && break
        sleep 1
      done
      sleep 3   # the first paint
      import -window root -crop 360x200+0+0 +repage "$0"
      wineserver -k' "$root/docs/windows.png")
  rm -rf "$unpacked"
fi

# Every test program's QTest totals (the lines that ctest marks with the test's number: a
# failing program's output is repeated unmarked); one that left none failed as a whole.
passed=0 failed=0 skipped=0 programs=0 counted=0
while read -r p f s; do
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s)) counted=$((counted + 1))
done < <(sed -nE 's/^[0-9]+: Totals: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped.*/\1 \2 \3/p' "$log")
programs="$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: tst_' "$log" || true)"
# The checks that are no test program (arrows) count as one each when ctest lists them failed.
others="$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -cE '^\s+[0-9]+ - [^t]' || true)"
failed=$((failed + programs - counted + others))
echo
echo "($skipped skipped: cases that exist on Unix only, each with its reason in $log)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
