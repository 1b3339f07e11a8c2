#!/usr/bin/env bash
# Installs what building, running and testing need, on Debian 12.
# Only packages that are missing are installed; apt's lists are refreshed
# only when something is missing.
set -euo pipefail
want=(cmake g++ ninja-build qt6-base-dev pkg-config)
case "${1:-}" in
  --test) want+=(clang libclang-rt-14-dev xvfb trayer xdotool imagemagick x11-utils dbus-daemon
                 iproute2 util-linux libcap2-bin procps psmisc desktop-file-utils) ;;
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
