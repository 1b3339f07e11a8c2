#!/usr/bin/env bash
# Installs what building, running and testing need, on Debian 12.
# Only packages that are missing are installed; apt's lists are refreshed
# only when something is missing.
set -euo pipefail
# librsvg2-bin renders the icon's bitmaps at build time; libqt6svg6 draws the
# SVG icon at run time; qt6-wayland lets the program run on Wayland desktops;
# libsystemd-dev gives the privileged service its bus library; lupdate and
# lrelease (qt6-l10n-tools, found by CMake through qt6-tools-dev) build the
# translations, and qt6-translations-l10n holds Qt's own (standard buttons);
# file and dpkg-dev (dpkg-shlibdeps) let cpack build the Debian package that
# run.sh installs for the clock service. For the tests, xfce4-panel, xfwm4
# and xfce4-notifyd are a real desktop's panel, window manager and notices.
want=(cmake g++ ninja-build qt6-base-dev pkg-config libsystemd-dev librsvg2-bin libqt6svg6 qt6-wayland
      qt6-l10n-tools qt6-tools-dev qt6-translations-l10n file dpkg-dev)
case "${1:-}" in
  --test) want+=(clang libclang-rt-14-dev xvfb trayer xdotool imagemagick x11-utils
                 iproute2 util-linux libcap2-bin procps psmisc desktop-file-utils
                 dbus-daemon dbus-bin polkitd python3-dbus python3-gi libxml2-utils
                 appstream dpkg-dev weston haskell-gtk-sni-tray-utils clang-format-14 lintian
                 at-spi2-core python3-pyatspi xfce4-panel xfwm4 xfce4-notifyd) ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
