#!/bin/sh
# Runs one test in a private user and network namespace: the kernel refuses
# any change of the real clock there, and loopback is the test's own, so no
# test can move this machine's clock or reach another host whatever it does.
# Where namespaces are not available the test runs as it is.
if unshare -Urn true 2>/dev/null; then
  exec unshare -Urn sh -c 'ip link set lo up 2>/dev/null; exec "$@"' isolate "$@"
fi
echo "isolate.sh: no user namespaces here; running without isolation" >&2
exec "$@"
