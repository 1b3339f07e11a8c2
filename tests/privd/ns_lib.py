# What the namespace cases scripts share: their checks and the end of a run,
# the processes they start, the private system bus, the syslog they read, and
# a fake daytime server behind a private link.
import os
import socket
import subprocess
import sys
import threading
import time

import dbus

failures = []
children = []
syslog_lines = []
FAKE_SERVER = "10.99.0.9"


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)), flush=True)
    if not ok:
        failures.append(what)


def run(*cmd):
    subprocess.run(cmd, check=True)


def start(cmd, env=None, **kw):
    p = subprocess.Popen(cmd, env=env, **kw)
    children.append(p)
    return p


def text_of(path):
    with open(path) as f:
        return f.read()


def collect_syslog():
    """Reads /dev/log into syslog_lines from now on."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind("/dev/log")
    os.chmod("/dev/log", 0o666)

    def read():
        while True:
            syslog_lines.append(sock.recv(8192).decode(errors="replace"))

    threading.Thread(target=read, daemon=True).start()


_bus = None


def system_bus():
    global _bus
    if _bus is None:
        _bus = dbus.bus.BusConnection("unix:path=/run/dbus/system_bus_socket")
    return _bus


def start_fake_daytime_server(daytime_tool, what, env=None):
    """daytime_tool serving `what` (its serve argument) on FAKE_SERVER port 13,
    in a network namespace of its own behind a private link, so port 13 here
    stays free for the program. Returns once it answers."""
    run("ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1")
    run("ip", "addr", "add", "10.99.0.1/24", "dev", "v0")
    server = start(["unshare", "-n", "bash", "-c",
                    'while ! ip link show v1 >/dev/null 2>&1; do sleep 0.05; done; '
                    'ip link set lo up && ip addr add %s/24 dev v1 && ip link set v1 up || exit 1; '
                    'exec "$0" serve %s 13 "$1"' % (FAKE_SERVER, FAKE_SERVER), daytime_tool, what], env)
    own = os.readlink("/proc/self/ns/net")
    for _ in range(400):
        if os.readlink("/proc/%d/ns/net" % server.pid) != own:
            break
        time.sleep(0.05)
    run("ip", "link", "set", "v1", "netns", str(server.pid))
    run("ip", "link", "set", "v0", "up")
    for _ in range(400):
        try:
            with socket.create_connection((FAKE_SERVER, 13), timeout=0.5) as c:
                if c.recv(64) != b"":
                    return
        except OSError:
            pass
        time.sleep(0.05)
    raise SystemExit("gave up waiting for the fake daytime server")


def finish():
    """Ends what was started and the run, with the failures counted."""
    for p in reversed(children):
        if p.poll() is None:
            p.terminate()
            p.wait()
    if failures:
        print("%d failed: %s" % (len(failures), "; ".join(failures)))
        sys.exit(1)
    print("all passed")
