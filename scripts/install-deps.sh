#!/usr/bin/env bash
# Installs what building, testing and running Yomibako need on Debian.
# Quick when everything is already there: it asks apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  clang-tidy clang-format clazy
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  fonts-noto-cjk
  xdg-utils patchelf
  qt6-wayland fcitx5-frontend-qt6 qt6-gtk-platformtheme icu-devtools zopfli
  util-linux mount
  dosfstools fusefat exfatprogs exfat-fuse ntfs-3g
  vlc-bin vlc-plugin-base
)
if [ "${1:-}" = "--extra" ]; then
  # benchmarks and screenshots
  packages+=(libbenchmark-dev xvfb xauth openbox)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
