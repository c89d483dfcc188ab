#!/usr/bin/env bash
# The Linux folder where Qt is not: makes the tar.gz (cmake --workflow --preset linux-package),
# unpacks it into a minimal Debian 12 root that holds only a desktop's base libraries (X11 and
# xcb, xkbcommon, OpenGL, fontconfig with a CJK font, glib, D-Bus: no Qt, no compiler), starts
# the program there on a virtual X display, builds this month's playlist through its window with
# the keyboard, and checks that
#   - ldd of every file in the folder finds every library in that root,
#   - every library the running program has loaded (/proc/PID/maps) comes from the folder or
#     from the root's own packages, none of them Qt,
#   - the playlist holds an entry for every weekday of the month up to today.
# The root is made once with debootstrap and kept in ${YOMIBAKO_CACHE:-~/.cache/yomibako}.
# Needs root (debootstrap, chroot, mounts); elsewhere it says so and skips. Ends with
# "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

skip() {
  echo "SKIP the Linux folder's test: $*"
  echo "0 passed, 0 failed, 1 skipped"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "making a Debian root and running in it needs root"
bash scripts/install-deps.sh --extra
for p in debootstrap xdotool x11-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$p" >/dev/null
done

# --- the root: Debian 12, minbase, and a desktop's base libraries -------------------------
base=(
  libx11-6 libx11-xcb1 libxcb1 libxcb-icccm4 libxcb-image0 libxcb-keysyms1 libxcb-randr0
  libxcb-render-util0 libxcb-render0 libxcb-shape0 libxcb-shm0 libxcb-sync1 libxcb-util1
  libxcb-xfixes0 libxcb-xkb1 libxkbcommon0 libxkbcommon-x11-0 libsm6 libice6
  libgl1 libegl1 libopengl0 libfontconfig1 libfreetype6 fonts-noto-cjk libglib2.0-0 libdbus-1-3
)
cache="${YOMIBAKO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/yomibako}"
root="$cache/debian12-desktop"
wanted="bookworm minbase ${base[*]}"
if [ ! -f "$root/.yomibako-root" ] || [ "$(cat "$root/.yomibako-root")" != "$wanted" ]; then
  echo "== A Debian 12 root without Qt (once, into $root)"
  rm -rf "$root" "$root.new"
  mkdir -p "$cache"
  if ! debootstrap --variant=minbase --include="$(IFS=,; echo "${base[*]}")" bookworm \
      "$root.new" http://deb.debian.org/debian >"$cache/debootstrap.log" 2>&1; then
    tail -20 "$cache/debootstrap.log"
    skip "debootstrap could not make the root (log: $cache/debootstrap.log)"
  fi
  mv "$root.new" "$root"
  echo "$wanted" >"$root/.yomibako-root"
fi
for absent in libqt6core6 libqt6gui6 qt6-base-dev g++ gcc; do
  if chroot "$root" dpkg-query -W -f='${Status}' "$absent" 2>/dev/null | grep -q installed; then
    echo "the root holds $absent" >&2
    exit 1
  fi
done

# --- the folder -------------------------------------------------------------------------------
echo "== The folder"
cmake --workflow --preset linux-package >build/linux-package.log 2>&1 ||
  { tail -30 build/linux-package.log; exit 1; }
tarball="$(ls -t build/linux-package/yomibako-*-linux-*.tar.gz | head -n 1)"
echo "$tarball: $(du -k "$tarball" | cut -f1) KiB"
work="$(mktemp -d "$root/opt/check.XXXXXX")"
inside="/opt/$(basename "$work")"
tar -xzf "$tarball" -C "$work"
name="$(basename "$tarball" .tar.gz)"
folder="$work/$name"

passed=0
failed=0
check() { # check "what" command...
  if "${@:2}"; then
    echo "PASS   $1"
    passed=$((passed + 1))
  else
    echo "FAIL!  $1"
    failed=$((failed + 1))
  fi
}

mounts=()
display=""
xvfb_pid=""
wm_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
bind() { mkdir -p "$root$1" && mount --bind "$1" "$root$1" && mounts+=("$root$1"); }
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
bind /dev
bind /tmp/.X11-unix 2>/dev/null || { mkdir -p /tmp/.X11-unix && bind /tmp/.X11-unix; }

# ldd in the root: every library of every file found.
ldd_all() {
  local ok=0 file out
  while IFS= read -r file; do
    out="$(chroot "$root" ldd "$inside/$name/${file#./}" 2>&1)" || true
    if grep -q "not found" <<<"$out"; then
      echo "  $file: $(grep 'not found' <<<"$out" | tr -s ' \t' ' ')"
      ok=1
    fi
  done < <(cd "$folder" && find . -type f \( -name 'yomibako' -o -name '*.so*' \))
  return $ok
}
check "ldd finds every library of the folder in the root" ldd_all
runpath() { readelf -d "$folder/yomibako" | grep -q 'RUNPATH.*\[\$ORIGIN/lib\]'; }
check "the program's RUNPATH is \$ORIGIN/lib" runpath

# --- the program, on a virtual display, through its window -----------------------------------
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY="$display" openbox >/dev/null 2>&1 &
wm_pid=$!
# The window manager first: it gives the program's window the focus that the keys go to.
for _ in $(seq 300); do
  DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

month="$(date +%Y%m)"
playlist="$folder/$month.asx"
# The list starts at this month; the player is one the root does not have.
printf '[APP]\r\nPLAYERPATH=/usr/bin/xdg-open\r\nEDATE=%s\r\n' "$(date +%Y/%m)" >"$folder/CONF.INI"
chroot "$root" /usr/bin/env -i DISPLAY="$display" HOME=/tmp LANG=C.UTF-8 \
  "$inside/$name/yomibako" >"$work/app.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 300); do
  window="$(DISPLAY="$display" xdotool search --onlyvisible --name '^Yomibako$' 2>/dev/null |
    head -n 1)" || true
  [ -n "$window" ] && break
  sleep 0.1
done
started() { [ -n "$window" ]; }
check "the program starts and shows its window" started

# What the running program has loaded, while its window is up.
pid="$(pgrep -f "$inside/$name/yomibako" | head -n 1 || true)"
maps_ok() {
  [ -n "$pid" ] || return 1
  local ok=0 path
  while IFS= read -r path; do
    path="${path#"$root"}" # the paths as the program in the root sees them
    case "$path" in
    "$inside/$name/"*) continue ;;
    *libQt6* | *libicu*) echo "  loaded from the system: $path"; ok=1 ;;
    *)
      # Debian's packages name /lib/... where the file is /usr/lib/... (the merged /usr).
      chroot "$root" dpkg -S "$path" >/dev/null 2>&1 ||
        chroot "$root" dpkg -S "${path#/usr}" >/dev/null 2>&1 ||
        { echo "  from neither the folder nor the root's packages: $path"; ok=1; }
      ;;
    esac
  done < <(awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u)
  return $ok
}
check "every library it loaded is from the folder or the root's base packages" maps_ok

# Down twice: 今週のこころ, then this month; Tab to Get!!, Return; いいえ at the prompt.
if [ -n "$window" ]; then
  export DISPLAY="$display"
  for _ in $(seq 100); do
    xdotool windowactivate "$window" >/dev/null 2>&1 || true
    sleep 0.1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break
  done
  # The first start in the root builds fontconfig's cache for the CJK font: the program
  # takes the keys once it has painted its window.
  for _ in $(seq 600); do
    xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' && break
    sleep 0.1
  done
  sleep 2
  xdotool key --delay 300 Down Down Tab Return
  for _ in $(seq 1200); do [ -s "$playlist" ] && break; sleep 0.1; done
  # The play prompt: いいえ.
  for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --name '^Yomibako$' 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
  done
  xdotool key --delay 300 n
  unset DISPLAY
fi
entries_ok() {
  [ -s "$playlist" ] || { echo "  no playlist $month.asx"; return 1; }
  local day stamp expected=0 found
  for day in $(seq 1 "$(date +%-d)"); do
    stamp="$(date -d "$(date +%Y-%m)-$day" +%Y%m%d)"
    [ "$(date -d "$stamp" +%u)" -le 5 ] || continue
    expected=$((expected + 1))
    grep -q "$stamp" "$playlist" || { echo "  no entry for $stamp"; return 1; }
  done
  found="$(grep -c '<ENTRY>' "$playlist" || true)"
  [ "$found" -eq "$expected" ] || { echo "  $found entries, $expected weekdays"; return 1; }
}
check "the monthly playlist holds every weekday of the month up to today" entries_ok
if [ "$failed" -ne 0 ]; then
  echo "-- the program's output:"
  cat "$work/app.log"
  echo "-- the windows:"
  DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -i yomibako || true
  ls -la "$folder"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
