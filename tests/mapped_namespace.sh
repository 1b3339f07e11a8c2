#!/usr/bin/env bash
# Runs a command as root of new user and mount namespaces (and a network one
# with --net) whose ids map 1:1 onto this machine's first 65536, written from
# out here: test users, the bus's and polkit's users and a service's own
# user are then real users inside, while the kernel still refuses every
# change of the real clock and the mounts made inside stay there.
#   mapped_namespace.sh [--net] <command> [<argument>...]
# Needs root. Exits with the command's code.
set -euo pipefail
flags=(--user --mount)
if [ "${1:-}" = --net ]; then
  flags+=(--net)
  shift
fi
work=$(mktemp -d /tmp/bw-mapped.XXXXXX)
child=""
cleanup() {
  [ -n "$child" ] && kill "$child" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo -m 0666 "$work/go"
# The command starts once the maps are written.
unshare "${flags[@]}" -- /bin/bash -c 'read -r _ < "$1"; shift; exec "$@"' bash "$work/go" "$@" &
child=$!
self_ns=$(readlink /proc/self/ns/user)
for _ in $(seq 1 2000); do
  ns=$(readlink "/proc/$child/ns/user" 2>/dev/null || true)
  [ -n "$ns" ] && [ "$ns" != "$self_ns" ] && break
  sleep 0.01
done
echo '0 0 65536' > "/proc/$child/uid_map"
echo '0 0 65536' > "/proc/$child/gid_map"
echo go > "$work/go"
rc=0
wait "$child" || rc=$?
child=""
exit "$rc"
