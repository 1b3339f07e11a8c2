#!/usr/bin/env bash
# Runs privd_cases.py as root of a private user, mount and network namespace,
# with ids mapped 1:1 (0 0 65536, written from out here), so the test's own
# system bus, polkitd, test users and bellwarden-privd are themselves inside
# while the kernel refuses every real clock change.
#   privd_namespace.sh <bellwarden-privd> <clock stand-in .so> [<Qt client probe>]
#   privd_namespace.sh --cases <other cases script> <its arguments>
# Exit 77: this machine cannot make the namespaces or lacks a tool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/privd_cases.py
if [ "${1:-}" = --cases ]; then cases=$2; shift 2; fi
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "mapping the test users needs root"
for tool in unshare setpriv dbus-daemon ip /usr/lib/polkit-1/polkitd /usr/bin/python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
/usr/bin/python3 -c 'import dbus' 2>/dev/null || skip "python3-dbus is missing"
unshare --user --net --mount true 2>/dev/null || skip "no user namespaces here"

# The real state folder of an installed service, as it stands: the test
# works on a private /var/lib and must leave this one as it found it.
real_state=/var/lib/bellwarden-privd
fingerprint() {
  [ -e "$real_state" ] || { echo absent; return; }
  stat -c '%n %F %u %g %a %s %Y' "$real_state" "$real_state"/* 2>/dev/null
  find "$real_state" -maxdepth 1 -type f -exec sha256sum {} + 2>/dev/null
}
state_before=$(fingerprint)

work=$(mktemp -d /tmp/bw-privd.XXXXXX)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT

# Inside, /run/dbus is the test's own from the start: the only system bus
# there is the one the cases start at its standard place, and no session
# bus at all.
rc=0
"$here/../mapped_namespace.sh" --net /bin/bash -c '
  if [ -d /run/dbus ]; then mount -t tmpfs -o mode=0755 bw-own-bus /run/dbus || exit 1; fi
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus
  "$1" privd_namespace || exit 1; shift
  exec /usr/bin/python3 -B "$@"' \
  bash "$here/../bus_guard.sh" "$cases" "$work" "$here" "$@" || rc=$?
if [ "$(fingerprint)" != "$state_before" ]; then
  echo "FAIL the machine's real $real_state changed during the test"
  rc=1
fi
exit "$rc"
