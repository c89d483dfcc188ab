#!/usr/bin/env bash
# The Linux folder where Qt is not: makes the tar.gz (cmake --workflow --preset linux-package)
# and checks it in a minimal Debian 12 root that holds only what every desktop brings (the
# libraries that all six Debian 12 desktop tasks install: the Xfce-like base, the hardest; no
# Qt, no compiler, no xcb-util, no GTK), and in a second one with GTK 3:
#   - every package of the base is one that GNOME, KDE, Xfce, Cinnamon, MATE and LXDE all
#     install (apt-get -s of each task in the root);
#   - the tar.gz is at most 12 MiB, and needs no newer glibc and libstdc++ than its read-me says;
#   - ldd of every file in the folder finds every library in the root;
#   - the program starts on X11, builds this month's playlist through its window with the
#     keyboard, and every library it loaded came from the folder or the root's base, none of
#     them Qt or ICU;
#   - the IBus and fcitx5 input plugins, and the GTK theme where GTK is (and the program starts
#     as without it where it is not), load from the folder;
#   - the program starts natively under a headless Wayland compositor (weston), from the folder;
#   - the text and settings tests pass against the folder's Qt and its cut ICU data.
# The roots are made once with debootstrap and kept in ${YOMIBAKO_CACHE:-~/.cache/yomibako}.
# Needs root (debootstrap, chroot, mounts); elsewhere it says so and skips. Waits for each thing
# it needs, with generous bounds, never for a fixed time. Ends with "N passed, M failed".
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
for p in debootstrap xdotool x11-utils weston; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$p" >/dev/null
done

# --- the roots: Debian 12, minbase, and what every desktop brings -------------------------
base_libraries=(
  libx11-6 libx11-xcb1 libxcb1 libxcb-render0 libxcb-shm0 libxcb-randr0 libxcb-shape0
  libxcb-sync1 libxcb-xfixes0 libxcb-xkb1 libxkbcommon0 libxkbcommon-x11-0 libsm6 libice6
  libgl1 libegl1 libopengl0 libwayland-client0 libwayland-cursor0 libwayland-egl1
  libfontconfig1 libfreetype6 libharfbuzz0b libglib2.0-0 libdbus-1-3
)
# And a Japanese font, which the read-me asks for.
base=("${base_libraries[@]}" fonts-noto-cjk)
desktops=(gnome kde xfce cinnamon mate lxde)
cache="${YOMIBAKO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/yomibako}"
root="$cache/debian12-base"
gtk_root="$cache/debian12-base-gtk"
wanted="bookworm minbase ${base[*]}"
if [ ! -f "$root/.yomibako-root" ] || [ "$(cat "$root/.yomibako-root")" != "$wanted" ]; then
  echo "== A Debian 12 root with what every desktop brings (once, into $root)"
  rm -rf "$root" "$root.new" "$gtk_root"
  mkdir -p "$cache"
  if ! debootstrap --variant=minbase bookworm "$root.new" http://deb.debian.org/debian \
      >"$cache/debootstrap.log" 2>&1; then
    tail -20 "$cache/debootstrap.log"
    skip "debootstrap could not make the root (log: $cache/debootstrap.log)"
  fi
  # What each desktop task installs on top of minbase, as apt would (recommends included);
  # then the base.
  cp /etc/resolv.conf "$root.new/etc/resolv.conf"
  chroot "$root.new" apt-get update -q >>"$cache/debootstrap.log" 2>&1 ||
    skip "apt-get update in the root failed (log: $cache/debootstrap.log)"
  for d in "${desktops[@]}"; do
    chroot "$root.new" apt-get -s install -q "task-$d-desktop" 2>/dev/null |
      awk '/^Inst /{print $2}' | sort >"$root.new/.yomibako-task-$d"
  done
  DEBIAN_FRONTEND=noninteractive chroot "$root.new" apt-get install -y -q \
    --no-install-recommends "${base[@]}" >>"$cache/debootstrap.log" 2>&1 ||
    skip "the base could not be installed in the root (log: $cache/debootstrap.log)"
  mv "$root.new" "$root"
  echo "$wanted" >"$root/.yomibako-root"
fi
if [ ! -f "$gtk_root/.yomibako-root" ]; then
  echo "== The same with GTK 3 (once, into $gtk_root)"
  rm -rf "$gtk_root.new"
  cp -a "$root" "$gtk_root.new"
  DEBIAN_FRONTEND=noninteractive chroot "$gtk_root.new" apt-get install -y -q \
    --no-install-recommends libgtk-3-0 >>"$cache/debootstrap.log" 2>&1 ||
    skip "GTK 3 could not be installed in the root (log: $cache/debootstrap.log)"
  mv "$gtk_root.new" "$gtk_root"
fi
for absent in libqt6core6 libqt6gui6 qt6-base-dev g++ gcc libxcb-icccm4 libxcb-image0 \
    libxcb-keysyms1 libxcb-render-util0 libgtk-3-0; do
  if [[ "$(chroot "$root" dpkg-query -W -f='${Status}' "$absent" 2>/dev/null || true)" == "install ok installed" ]]; then
    echo "the root holds $absent" >&2
    exit 1
  fi
done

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

# Every library package of the base is one that all six desktop tasks install.
base_in_every_desktop() {
  local ok=0 package d
  for package in "${base_libraries[@]}"; do
    for d in "${desktops[@]}"; do
      grep -qx "$package" "$root/.yomibako-task-$d" ||
        [[ "$(chroot "$root" dpkg-query -W -f='${Priority}' "$package" 2>/dev/null || true)" == required ]] ||
        { echo "  $package: not installed by task-$d-desktop"; ok=1; }
    done
  done
  return $ok
}
check "every package of the base is one that all six desktops install" base_in_every_desktop

# --- the folder -------------------------------------------------------------------------------
echo "== The folder"
cmake --workflow --preset linux-package >build/linux-package.log 2>&1 ||
  { tail -30 build/linux-package.log; exit 1; }
tarball="$(ls -t build/linux-package/yomibako-*-linux-*.tar.gz | head -n 1)"
bytes="$(stat -c %s "$tarball")"
echo "$tarball: $bytes bytes ($(awk "BEGIN {printf \"%.1f\", $bytes / 1048576}") MiB)"
small() { [ "$bytes" -le $((12 * 1024 * 1024)) ]; }
check "the tar.gz is at most 12 MiB" small

mounts=()
display=""
xvfb_pid=""
wm_pid=""
weston_pid=""
app_pid=""
works=()
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
  for w in "${works[@]}"; do rm -rf "$w"; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

name="$(basename "$tarball" .tar.gz)"
# Unpacks the folder into a root; prints where it is in the host's view.
unpack() {
  local into
  into="$(mktemp -d "$1/opt/check.XXXXXX")"
  works+=("$into")
  tar -xzf "$tarball" -C "$into"
  echo "$into"
}
work="$(unpack "$root")"
inside="/opt/$(basename "$work")/$name" # the folder as the program in the root sees it
folder="$work/$name"
gtk_work="$(unpack "$gtk_root")"
gtk_inside="/opt/$(basename "$gtk_work")/$name"

# The read-me names the glibc and libstdc++ that the folder needs at most.
newest() { # newest PATTERN: the newest symbol version of that name any file of the folder needs
  (cd "$folder" && find . -type f \( -name 'yomibako' -o -name '*.so*' \) -exec objdump -T {} \; 2>/dev/null) |
    grep -o "$1_[0-9.]*" | sort -uV | tail -n 1
}
requirements() {
  local glibc cxx
  glibc="$(newest GLIBC)"
  cxx="$(newest GLIBCXX)"
  echo "  needs $glibc and $cxx"
  [ "$glibc" = GLIBC_2.35 ] && [[ "$cxx" =~ ^GLIBCXX_3\.4\.(2[0-9]|30)$ ]] &&
    grep -q 'glibc 2.35 以上と GCC 12 以上の libstdc++' "$folder/README-ja.txt"
}
check "the folder needs no newer glibc and libstdc++ than its read-me says" requirements

for r in "$root" "$gtk_root"; do
  # A system's identity, which every installed desktop has (D-Bus aborts without one).
  [ -s "$r/etc/machine-id" ] || od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$r/etc/machine-id"
  mount -t proc proc "$r/proc" && mounts+=("$r/proc")
  mkdir -p "$r/dev" "$r/tmp/.X11-unix" "$r/run/yomibako"
  mount --bind /dev "$r/dev" && mounts+=("$r/dev")
done
mkdir -p /tmp/.X11-unix

# ldd in the root: every library of every file found.
ldd_all() {
  local ok=0 file out
  while IFS= read -r file; do
    out="$(chroot "$root" ldd "$inside/${file#./}" 2>&1)" || true
    if grep -q "not found" <<<"$out"; then
      # The GTK theme finds GTK only on a desktop that has it.
      [[ "$file" == */libqgtk3.so ]] && continue
      echo "  $file: $(grep 'not found' <<<"$out" | tr -s ' \t' ' ')"
      ok=1
    fi
  done < <(cd "$folder" && find . -type f \( -name 'yomibako' -o -name '*.so*' \))
  return $ok
}
check "ldd finds every library of the folder in the root" ldd_all
runpath() { grep -q 'RUNPATH.*\[\$ORIGIN/lib\]' <<<"$(readelf -d "$folder/yomibako")"; }
check "the program's RUNPATH is \$ORIGIN/lib" runpath

# --- the program, on a virtual display and under a Wayland compositor ------------------------
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1200); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
for r in "$root" "$gtk_root"; do mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix" && mounts+=("$r/tmp/.X11-unix"); done
DISPLAY="$display" openbox >/dev/null 2>&1 &
wm_pid=$!
# The window manager first: it gives the program's window the focus that the keys go to.
for _ in $(seq 1200); do
  DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

month="$(date +%Y%m)"
conf() { printf '[APP]\r\nPLAYERPATH=/usr/bin/xdg-open\r\nEDATE=%s\r\n' "$(date +%Y/%m)" >"$1/CONF.INI"; }
conf "$folder"
conf "$gtk_work/$name"

# Starts the program in a root with the environment given; waits until `ready` says so or the
# program ends; leaves its process in app_pid.
start() { # start ROOT INSIDE LOG READY VAR=VALUE...
  local r="$1" in="$2" log="$3" ready="$4"
  shift 4
  chroot "$r" /usr/bin/env -i HOME=/tmp LANG=C.UTF-8 "$@" "$in/yomibako" >"$log" 2>&1 &
  local launcher=$!
  app_pid=""
  for _ in $(seq 1800); do
    app_pid="$(pgrep -f "^$in/yomibako" | head -n 1 || true)"
    if [ -n "$app_pid" ] && "$ready" "$app_pid"; then return 0; fi
    kill -0 "$launcher" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
stop() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  for _ in $(seq 600); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  app_pid=""
}
# The libraries a running program has loaded.
loaded() { awk '$6 ~ /\.so(\.[0-9.]+)?$/ {print $6}' "/proc/$1/maps" | sort -u; }
# (A pipe into grep -q may end its writer early; with pipefail that would read as not found.)
has_loaded() { grep -q "$2" <<<"$(loaded "$1")"; }
window_of() { DISPLAY="$display" xdotool search --onlyvisible --name '^Yomibako$' 2>/dev/null | head -n 1; }
x_window_up() { [ -n "$(window_of)" ]; }

# Every library it loaded comes from the folder or from the root's own packages.
maps_ok() { # maps_ok PID ROOT INSIDE
  local ok=0 path
  while IFS= read -r path; do
    path="${path#"$2"}" # the paths as the program in the root sees them
    case "$path" in
    "$3/"*) continue ;;
    *libQt6* | *libicu*) echo "  loaded from the system: $path"; ok=1 ;;
    *)
      # Debian's packages name /lib/... where the file is /usr/lib/... (the merged /usr).
      chroot "$2" dpkg -S "$path" >/dev/null 2>&1 ||
        chroot "$2" dpkg -S "${path#/usr}" >/dev/null 2>&1 ||
        { echo "  from neither the folder nor the root's packages: $path"; ok=1; }
      ;;
    esac
  done < <(loaded "$1")
  return $ok
}

# X11: this month's playlist through the window, with the keyboard.
started_x11=false
if start "$root" "$inside" "$work/app.log" x_window_up DISPLAY="$display"; then started_x11=true; fi
check "the program starts and shows its window on X11" $started_x11
x11_maps() { [ -n "$app_pid" ] && maps_ok "$app_pid" "$root" "$inside"; }
check "every library it loaded is from the folder or the root's base" x11_maps
xcb_from_folder() { [ -n "$app_pid" ] && has_loaded "$app_pid" "$inside/lib/libxcb-icccm.so.4"; }
check "the xcb utility libraries come from the folder" xcb_from_folder

playlist="$folder/$month.asx"
window="$(window_of || true)"
if [ -n "$window" ]; then
  export DISPLAY="$display"
  # The window manager has framed the window, made it active, and it is painted.
  for _ in $(seq 1800); do
    xdotool windowactivate "$window" >/dev/null 2>&1 || true
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] &&
      xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' && break
    sleep 0.1
  done
  # Down twice: 今週のこころ, then this month; Tab to Get!!, Return; いいえ at the prompt.
  xdotool key --delay 300 Down Down Tab Return
  for _ in $(seq 1800); do [ -s "$playlist" ] && break; sleep 0.1; done
  for _ in $(seq 1800); do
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
stop

# The input methods through which Japanese is typed, from the folder.
for im in ibus:libibusplatforminputcontextplugin fcitx:libfcitx5platforminputcontextplugin; do
  plugin="$inside/plugins/platforminputcontexts/${im#*:}.so"
  im_loaded() { has_loaded "$1" "$plugin"; }
  ok=false
  start "$root" "$inside" "$work/app-${im%%:*}.log" im_loaded DISPLAY="$display" \
    QT_IM_MODULE="${im%%:*}" && ok=true
  check "QT_IM_MODULE=${im%%:*} loads its plugin from the folder" $ok
  stop
done

# The GTK theme: where GTK 3 is, from the folder with the desktop's GTK; where it is not, the
# program starts as without it.
gtk_loaded() { has_loaded "$1" "$gtk_inside/plugins/platformthemes/libqgtk3.so" && has_loaded "$1" libgtk-3.so; }
ok=false
start "$gtk_root" "$gtk_inside" "$gtk_work/app.log" gtk_loaded DISPLAY="$display" \
  QT_QPA_PLATFORMTHEME=gtk3 && ok=true
check "with GTK 3, the GTK theme loads from the folder with the desktop's GTK" $ok
gtk_maps() { [ -n "$app_pid" ] && maps_ok "$app_pid" "$gtk_root" "$gtk_inside"; }
check "with GTK 3 too, every library is from the folder or the root's packages" gtk_maps
stop
ok=false
start "$root" "$inside" "$work/app-nogtk.log" x_window_up DISPLAY="$display" \
  QT_QPA_PLATFORMTHEME=gtk3 && ok=true
check "without GTK 3, asked for the GTK theme, it starts as without it" $ok
stop

# Wayland, natively, under a headless compositor on the host whose socket the root sees.
runtime=/run/yomibako
mkdir -p "$runtime" && chmod 0700 "$runtime"
mount --bind "$runtime" "$root$runtime" && mounts+=("$root$runtime")
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket=wayland-yomibako \
  --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 1800); do [ -S "$runtime/wayland-yomibako" ] && break; sleep 0.1; done
# The window is up once its shell surface (xdg-shell) and its frame are made (weston draws none).
wayland_window() {
  has_loaded "$1" "$inside/plugins/platforms/libqwayland-generic.so" &&
    has_loaded "$1" "$inside/plugins/wayland-shell-integration/libxdg-shell.so" &&
    has_loaded "$1" "$inside/plugins/wayland-decoration-client/libbradient.so"
}
ok=false
start "$root" "$inside" "$work/app-wayland.log" wayland_window QT_QPA_PLATFORM=wayland \
  XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-yomibako && ok=true
check "under Wayland it runs natively, its plugins from the folder" $ok
wayland_maps() { [ -n "$app_pid" ] && maps_ok "$app_pid" "$root" "$inside"; }
check "under Wayland, every library is from the folder or the root's base" wayland_maps
stop

# The folder's Qt and its cut ICU data, under the text and settings tests (the host's build,
# with the folder's libraries first).
folder_tests() {
  local ok=0 t out
  for t in tst_codepage tst_profile tst_modini tst_playlist; do
    [ -x "build/debug/tests/$t" ] || { echo "  build/debug/tests/$t is not built"; return 1; }
    out="$(LD_LIBRARY_PATH="$folder/lib" ldd "build/debug/tests/$t")"
    grep -q "$folder/lib/libicudata" <<<"$out" ||
      { echo "  $t does not load the folder's ICU data"; ok=1; }
    out="$(LD_LIBRARY_PATH="$folder/lib" QT_QPA_PLATFORM=offscreen "build/debug/tests/$t" 2>&1 |
      grep -E '^Totals' || true)"
    echo "  $t: $out"
    [[ "$out" =~ ^Totals:\ [0-9]+\ passed,\ 0\ failed ]] || ok=1
  done
  return $ok
}
check "the text and settings tests pass with the folder's Qt and ICU data" folder_tests

if [ "$failed" -ne 0 ]; then
  for log in "$work"/app*.log "$gtk_work/app.log" "$work/weston.log"; do
    [ -f "$log" ] && { echo "-- $log:"; tail -20 "$log"; }
  done
  echo "-- the windows:"
  DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -i yomibako || true
  ls -la "$folder"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
