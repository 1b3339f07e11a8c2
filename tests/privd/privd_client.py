#!/usr/bin/python3
# Calls to bellwarden-privd from whoever runs this (the tests run it as a
# test user through setpriv). Prints one JSON object: our pid, the result
# ("ok" or the D-Bus error name) and what was learnt.
#   privd_client.py settime <usec_utc> <0|1>
#   privd_client.py settimefrom <seconds from now> <0|1> <server>
#                               (server: a Python string literal)
#   privd_client.py slew <offset_usec>
#   privd_client.py settimewithin <seconds from now> <bound_usec>
#   privd_client.py slewwithin <offset_usec> <bound_usec>
#                               the same, with the bound the kernel is to be
#                               told; "told": what the service says it told
#   privd_client.py listen
#   privd_client.py datagram
#   privd_client.py own              (try to take the service's name)
#   privd_client.py burst <n> <conns> slew <offset_usec>
#                               n calls at once over conns connections;
#                               "results": each call's result
#   privd_client.py flood <n>        n SetTime calls that want no reply
#   privd_client.py datagrams <n>    n OpenDaytimeDatagram calls, one after another
#   privd_client.py big <mib>        one SetTimeFrom whose server name is <mib> MiB
#   privd_client.py hangup <usec_utc> [<n>]
#                               one SetTime, then the connection closes at once
#                               (n times, each on a connection of its own)
import ast
import fcntl
import json
import os
import socket
import sys
import time

import dbus
import dbus.lowlevel

NAME = "org.bellwarden.Privileged1"
PATH = "/org/bellwarden/Privileged1"
ADDRESS = "unix:path=/run/dbus/system_bus_socket"
out = {"pid": os.getpid()}


def call(bus, method, signature, *args):
    msg = dbus.lowlevel.MethodCallMessage(NAME, PATH, NAME, method)
    if signature:
        msg.append(*args, signature=signature)
    return msg


def burst(n, conns, method, signature, *args):
    """n calls at once, spread over conns connections, without waiting
    between them; the result of each."""
    from gi.repository import GLib  # noqa: imported late: only this command needs it
    import dbus.mainloop.glib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    buses = [dbus.bus.BusConnection(ADDRESS) for _ in range(conns)]
    results = [None] * n

    def done(i):
        def ok(*_):
            results[i] = "ok"
            finish()

        def err(e):
            results[i] = e.get_dbus_name()
            finish()
        return ok, err

    def finish():
        if all(r is not None for r in results):
            loop.quit()

    for i in range(n):
        iface = dbus.Interface(buses[i % conns].get_object(NAME, PATH, introspect=False), NAME)
        ok, err = done(i)
        getattr(iface, method)(*args, reply_handler=ok, error_handler=err, timeout=60)
    loop.run()
    return results


try:
    cmd = sys.argv[1]
    if cmd in ("flood", "hangup"):
        bus = dbus.bus.BusConnection(ADDRESS)
        if cmd == "flood":
            n = int(sys.argv[2])
            start = time.monotonic()
            for _ in range(n):
                msg = call(bus, "SetTime", "xb", dbus.Int64(1), dbus.Boolean(False))
                msg.set_no_reply(True)
                bus.send_message(msg)
            bus.flush()
            out["seconds"] = time.monotonic() - start
        else:
            for i in range(int(sys.argv[3]) if len(sys.argv) > 3 else 1):
                if i > 0:
                    bus = dbus.bus.BusConnection(ADDRESS)
                bus.send_message(call(bus, "SetTime", "xb", dbus.Int64(int(sys.argv[2])), dbus.Boolean(False)))
                bus.flush()
                bus.close()
        bus.close()
        out["result"] = "sent"
    elif cmd == "burst":
        n, conns, method = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
        out["results"] = burst(n, conns, "SlewTime", "x", dbus.Int64(int(sys.argv[5])))
        out["result"] = "ok"
    else:
        bus = dbus.SystemBus()
        iface = dbus.Interface(bus.get_object(NAME, PATH, introspect=False), NAME)
        if cmd == "settime":
            iface.SetTime(dbus.Int64(int(sys.argv[2])), dbus.Boolean(sys.argv[3] == "1"), timeout=60)
        elif cmd == "settimefrom":
            usec = time.time_ns() // 1000 + int(float(sys.argv[2]) * 10**6)
            iface.SetTimeFrom(dbus.Int64(usec), dbus.Boolean(sys.argv[3] == "1"),
                              dbus.String(ast.literal_eval(sys.argv[4])), timeout=60)
        elif cmd == "slew":
            iface.SlewTime(dbus.Int64(int(sys.argv[2])), timeout=60)
        elif cmd == "settimewithin":
            usec = time.time_ns() // 1000 + int(float(sys.argv[2]) * 10**6)
            out["told"] = str(iface.SetTimeWithin(dbus.Int64(usec), dbus.Boolean(False), dbus.String("t.example"),
                                                  dbus.Int64(int(sys.argv[3])), timeout=60))
        elif cmd == "slewwithin":
            out["told"] = str(iface.SlewTimeWithin(dbus.Int64(int(sys.argv[2])), dbus.Int64(int(sys.argv[3])),
                                                   timeout=60))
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
        elif cmd == "datagram":
            fd = iface.OpenDaytimeDatagram(timeout=60).take()
            out["nonblocking"] = bool(fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_NONBLOCK)
            with socket.socket(fileno=fd) as s:
                out["family"] = "inet6" if s.family == socket.AF_INET6 else "inet"
                out["type"] = "dgram" if s.type == socket.SOCK_DGRAM else str(s.type)
                out["port"] = s.getsockname()[1]
                out["v6only"] = (s.family == socket.AF_INET6 and
                                 s.getsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY) == 1)
                reached = []
                for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
                    with socket.socket(family, socket.SOCK_DGRAM) as c:
                        c.sendto(b"x", (host, 13))
                        s.settimeout(10)
                        data, _ = s.recvfrom(16)
                        if data == b"x":
                            reached.append(host)
                out["reached"] = reached
        elif cmd == "datagrams":
            for _ in range(int(sys.argv[2])):
                os.close(iface.OpenDaytimeDatagram(timeout=60).take())
        elif cmd == "big":
            try:
                iface.SetTimeFrom(dbus.Int64(time.time_ns() // 1000), dbus.Boolean(False),
                                  dbus.String("a" * (int(sys.argv[2]) << 20)), timeout=60)
            except dbus.DBusException as e:
                out["refused"] = e.get_dbus_name()
        elif cmd == "own":
            bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        else:
            raise SystemExit("unknown command " + cmd)
        out["result"] = "ok"
except dbus.DBusException as e:
    out["result"] = e.get_dbus_name()
    out["message"] = e.get_dbus_message()
print(json.dumps(out))
