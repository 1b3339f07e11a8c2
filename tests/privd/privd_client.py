#!/usr/bin/python3
# One call to bellwarden-privd from whoever runs this (the tests run it as a
# test user through setpriv). Prints one JSON object: our pid, the result
# ("ok" or the D-Bus error name) and what was learnt about a listener.
#   privd_client.py settime <usec_utc> <0|1>
#   privd_client.py listen
#   privd_client.py own          (try to take the service's name)
import json
import os
import socket
import sys

import dbus

NAME = "org.bellwarden.Privileged1"
out = {"pid": os.getpid()}
try:
    bus = dbus.SystemBus()
    iface = dbus.Interface(bus.get_object(NAME, "/org/bellwarden/Privileged1", introspect=False), NAME)
    cmd = sys.argv[1]
    if cmd == "settime":
        iface.SetTime(dbus.Int64(int(sys.argv[2])), dbus.Boolean(sys.argv[3] == "1"), timeout=60)
    elif cmd == "listen":
        fd = iface.OpenDaytimeListener(timeout=60).take()
        with socket.socket(fileno=fd) as s:
            out["family"] = "inet6" if s.family == socket.AF_INET6 else "inet"
            out["port"] = s.getsockname()[1]
            out["accepting"] = s.getsockopt(socket.SOL_SOCKET, socket.SO_ACCEPTCONN) == 1
            out["v6only"] = (s.family == socket.AF_INET6 and
                             s.getsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY) == 1)
            reached = []
            for host in ("127.0.0.1", "::1") if s.family == socket.AF_INET6 else ("127.0.0.1",):
                with socket.create_connection((host, 13), timeout=10):
                    conn, _ = s.accept()
                    conn.close()
                    reached.append(host)
            out["reached"] = reached
    elif cmd == "own":
        bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    else:
        raise SystemExit("unknown command " + cmd)
    out["result"] = "ok"
except dbus.DBusException as e:
    out["result"] = e.get_dbus_name()
    out["message"] = e.get_dbus_message()
print(json.dumps(out))
