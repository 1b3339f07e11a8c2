#!/usr/bin/python3
# The clock service set-up that scripts/run.sh does on a fresh system, end to
# end, as root of a private user, mount and network namespace
# (privd_namespace.sh starts us):
#   - scripts/setup-service.sh builds the Debian package and installs it into
#     a private root; the machine's own file system is read-only in here, so
#     nothing it does can reach the real system;
#   - that root is laid over /usr, so the system bus, polkitd and the bus's
#     launch helper find the installed files where a real install puts them,
#     under the machine's own unchanged bus configuration;
#   - a private passwd holds the service's user (the package makes it with
#     adduser on a real system) and a test user polkit allows;
#   - the installed program then runs as that user with nothing else: the
#     bus starts the installed service from its activation file, the program
#     serves port 13 over TCP and UDP, and (with the clock stand-in in the
#     service, started by the activation file's own command line) it sets
#     the clock.
# Usage: setup_cases.py <work dir> <this dir> <build dir> <stand-in .so>
#                       <daytime_tool> <udp_tool>
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

import dbus
from ns_lib import (FAKE_SERVER, check, children, collect_syslog, failures, finish, run, start,
                    start_fake_daytime_server as link_fake_server, syslog_lines, system_bus, text_of)

work, here, build, shim, daytime_tool, udp_tool = sys.argv[1:7]
src = os.path.normpath(os.path.join(here, "..", ".."))
NAME = "org.bellwarden.Privileged1"
ALLOWED, SERVICE = 2000, 2090
ACTIVATION = "/usr/share/dbus-1/system-services/" + NAME + ".service"


def wait_for(what, ready, tries=600):
    for _ in range(tries):
        if ready():
            return True
        time.sleep(0.05)
    print("gave up waiting for " + what, flush=True)
    return False


# The test's clock: a whole number of days from the real one, three days
# after the release floor, so the steps mean the same on any day.
SHIFT_SECONDS = (int(os.environ["BW_RELEASE_EPOCH"]) // 86400 + 3 - time.time_ns() // 10**9 // 86400) * 86400


def now_usec():
    return time.time_ns() // 1000 + SHIFT_SECONDS * 10**6


def lock_down():
    """Everything this test writes goes to a tmpfs over the work folder, the
    package to the build folder: the rest of the machine is read-only."""
    run("mount", "-t", "tmpfs", "-o", "mode=0755", "bw-setup", work)
    run("mount", "--bind", build, build)
    run("mount", "-o", "remount,bind,ro", "/")


def set_up(root):
    run("ip", "link", "set", "lo", "up")
    # What the package installed, where a real install has it.
    run("mount", "-t", "overlay", "bw-installed", "-o", "lowerdir=%s/usr:/usr" % root, "/usr")

    rules = os.path.join(work, "rules")
    os.mkdir(rules, 0o755)
    with open(os.path.join(rules, "50-bellwarden-test.rules"), "w") as f:
        f.write('polkit.addRule(function(action, subject) {\n'
                '    if ((action.id == "org.bellwarden.set-time" || action.id == "org.bellwarden.serve-daytime") &&\n'
                '        subject.isInGroup("bwtesters"))\n'
                '        return polkit.Result.YES;\n'
                '});\n')
    run("mount", "--bind", rules, "/etc/polkit-1/rules.d")

    for name, extra in (("passwd", ["bwallowed:x:%d:%d::/nonexistent:/usr/sbin/nologin" % (ALLOWED, ALLOWED),
                                    "bellwarden-privd:x:%d:%d::/nonexistent:/usr/sbin/nologin" % (SERVICE, SERVICE)]),
                        ("group", ["bwallowed:x:%d:" % ALLOWED, "bwtesters:x:2100:bwallowed",
                                   "bellwarden-privd:x:%d:" % SERVICE])):
        copy = os.path.join(work, name)
        # The machine's own bellwarden-privd (an installed package's) gives
        # way to the test's.
        with open("/etc/" + name) as f:
            text = "".join(line for line in f if not line.startswith("bellwarden-privd:"))
        with open(copy, "w") as f:
            f.write(text.rstrip("\n") + "\n" + "\n".join(extra) + "\n")
        os.chmod(copy, 0o644)
        run("mount", "--bind", copy, "/etc/" + name)

    # /dev with the usual devices and a /dev/log of our own.
    dev = os.path.join(work, "dev")
    os.mkdir(dev, 0o755)
    for node in ("null", "zero", "full", "random", "urandom", "tty"):
        open(os.path.join(dev, node), "w").close()
        run("mount", "--bind", "/dev/" + node, os.path.join(dev, node))
    for name, target in (("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"),
                         ("stdout", "/proc/self/fd/1"), ("stderr", "/proc/self/fd/2")):
        os.symlink(target, os.path.join(dev, name))
    run("mount", "--rbind", dev, "/dev")

    # An empty /var/lib of our own but for what polkitd and the bus read.
    run("mount", "-t", "tmpfs", "-o", "mode=0755", "bw-varlib", "/var/lib")
    os.makedirs("/var/lib/polkit-1/localauthority", mode=0o755)
    os.chmod("/var/lib/polkit-1", 0o700)
    os.chown("/var/lib/polkit-1", int(subprocess.check_output(["id", "-u", "polkitd"])), 0)
    os.makedirs("/var/lib/dbus", mode=0o755)
    if os.path.exists("/etc/machine-id"):
        shutil.copy("/etc/machine-id", "/var/lib/dbus/machine-id")
    rundbus = os.path.join(work, "rundbus")
    os.mkdir(rundbus, 0o755)
    run("mount", "--bind", rundbus, "/run/dbus")


def start_system():
    # The machine's own system bus configuration, as a real boot uses it.
    start(["dbus-daemon", "--system", "--nofork", "--nopidfile"])
    wait_for("the system bus", lambda: os.path.exists("/run/dbus/system_bus_socket"))
    start(["/usr/lib/polkit-1/polkitd", "--no-debug"])
    wait_for("polkitd", lambda: system_bus().name_has_owner("org.freedesktop.PolicyKit1"))


def service_pid():
    bus = system_bus()
    if not bus.name_has_owner(NAME):  # asks without starting it
        return None
    try:
        daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                "org.freedesktop.DBus")
        return int(daemon.GetConnectionUnixProcessID(NAME))
    except dbus.DBusException:
        return None


def start_fake_daytime_server():
    """A daytime server 30 s ahead of the test's clock."""
    link_fake_server(daytime_tool, "now+30", dict(os.environ, BW_CLOCKSHIM_SHIFT=str(SHIFT_SECONDS), TZ="UTC"))


def run_program(name, user_shim):
    """The installed program as the allowed user, without a display: client
    every minute from the fake server, server on. Its clock reads the test's
    day; its own requests to change it go to the kernel."""
    home = os.path.join(work, name)
    config, runtime = os.path.join(home, "config"), os.path.join(home, "run")
    for d in (home, config, runtime):
        os.makedirs(d, exist_ok=True)
        os.chown(d, ALLOWED, ALLOWED)
    os.chmod(runtime, 0o700)
    with open(os.path.join(config, "bellwarden.ini"), "w") as f:
        f.write("[Options]\nActAsClient=1\nActAsServer=1\nNumberOfServers=1\nServer0=%s\nFrequency=1\n" % FAKE_SERVER)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": config, "XDG_RUNTIME_DIR": runtime,
           "QT_QPA_PLATFORM": "offscreen", "LC_ALL": "C.UTF-8", "TZ": "UTC", "LD_PRELOAD": user_shim,
           "BW_CLOCKSHIM_SHIFT": str(SHIFT_SECONDS), "BW_CLOCKSHIM_PASS": "1"}
    err_path = os.path.join(home, "stderr")
    with open(err_path, "w") as err:
        p = start(["setpriv", "--reuid=%d" % ALLOWED, "--regid=%d" % ALLOWED, "--init-groups",
                   "/usr/bin/bellwarden"], env, stdout=subprocess.DEVNULL, stderr=err)
    return p, err_path


def stop(p):
    if p.poll() is None:
        p.terminate()
        p.wait(timeout=30)


def tcp_daytime():
    r = subprocess.run([daytime_tool, "get", "127.0.0.1", "13", "2000"], capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None


def udp_daytime():
    r = subprocess.run([udp_tool, "ask", "127.0.0.1", "13", "2000"], capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None


def install(root):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "BW_SETUP_ROOT": root,
           "TMPDIR": os.path.join(work, "tmp"), "HOME": os.path.join(work, "tmp")}
    os.mkdir(env["TMPDIR"])
    began = time.monotonic()
    first = subprocess.run(["bash", os.path.join(src, "scripts/setup-service.sh"), build], env=env,
                           capture_output=True, text=True)
    seconds = time.monotonic() - began
    check(first.returncode == 0, "setup-service.sh builds the package and installs it into the private root",
          first.stdout[-2000:] + first.stderr[-2000:])
    check("Installing bellwarden_" in first.stdout and "Skip this with --no-service" in first.stdout,
          "it says what it installs and why", first.stdout)
    print("figure: setup-service.sh (package build and install) took %.1f s" % seconds, flush=True)
    status = text_of(os.path.join(root, "var/lib/dpkg/status"))
    check("Package: bellwarden\n" in status and "Status: install ok installed" in status,
          "the private root's package database has bellwarden installed", status[:400])
    again = subprocess.run(["bash", os.path.join(src, "scripts/setup-service.sh"), build], env=env,
                           capture_output=True, text=True)
    check(again.returncode == 0 and "installed already" in again.stdout and "Building" not in again.stdout,
          "a second run finds the service installed and builds nothing", again.stdout + again.stderr)
    for path in ("/usr/bin/bellwarden", "/usr/libexec/bellwarden-privd"):
        check(os.access(root + path, os.X_OK), "installed: " + path)
    for path in (ACTIVATION, "/usr/share/dbus-1/system.d/%s.conf" % NAME,
                 "/usr/share/polkit-1/actions/org.bellwarden.policy"):
        check(os.path.isfile(root + path), "installed: " + path)


def activation_command():
    """The installed activation file's command, and the user it names."""
    fields = {}
    with open(ACTIVATION) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                fields[key] = value
    return shlex.split(fields.get("Exec", "")), fields.get("User")


def case_bus_activated():
    """Nothing started by hand: the program's first call starts the
    installed service through its activation file, and port 13 is served
    over TCP and UDP."""
    check(service_pid() is None, "no copy of the service runs before the program")
    p, err = run_program("activated", user_shim)
    try:
        wait_for("port 13", lambda: tcp_daytime() or p.poll() is not None)
        reply = tcp_daytime()
        check(reply is not None and len(reply) >= 22, "the installed program serves port 13 over TCP", reply)
        # The UDP port is handed over after the TCP one: a datagram sent
        # before it is bound meets a closed port, so wait for it as well.
        wait_for("UDP port 13", lambda: udp_daytime() or p.poll() is not None)
        reply = udp_daytime()
        check(reply is not None and len(reply) >= 22, "the installed program serves port 13 over UDP", reply)
        pid = service_pid()
        exe = os.readlink("/proc/%d/exe" % pid) if pid else None
        check(exe == "/usr/libexec/bellwarden-privd", "the bus started the installed service", exe)
        uids = [line.split()[1:] for line in open("/proc/%d/status" % pid) if line.startswith("Uid:")] if pid else []
        check(uids == [[str(SERVICE)] * 4], "the service runs as its own user", uids)
        check(any("uid %d" % ALLOWED in line and "on port 13" in line for line in syslog_lines),
              "port 13 came from the service", syslog_lines[-5:])
        check(p.poll() is None, "the program still runs", text_of(err))
    finally:
        stop(p)
        pid = service_pid()
        if pid:
            os.kill(pid, signal.SIGTERM)
            wait_for("the service to end", lambda: service_pid() is None)


def steps():
    if not os.path.exists(clock_log):
        return []
    with open(clock_log) as f:
        return [round(float(line.split()[1]) * 10**6) for line in f if line.startswith("set ")]


def case_sets_the_clock():
    """The service as its activation file starts it, with the clock stand-in
    preloaded: the program's first walk moves the clock to the server's
    time through it."""
    command, user = activation_command()
    check(command[:1] == ["/usr/libexec/bellwarden-privd"] and user == "root",
          "the activation file starts the installed service as root", (command, user))
    env = {"PATH": "/usr/bin:/bin", "LD_PRELOAD": user_shim, "BW_CLOCKSHIM_SHIFT": str(SHIFT_SECONDS),
           "BW_CLOCKSHIM_LOG": clock_log}
    svc = start(command, env)
    wait_for("the service", lambda: svc.poll() is not None or service_pid() is not None)
    before = now_usec()
    p, err = run_program("stepped", user_shim)
    try:
        wait_for("the clock step", lambda: steps() or p.poll() is not None)
        check(tcp_daytime() is not None, "with the service started so, port 13 is served as well")
    finally:
        stop(p)
        stop(svc)
    made = steps()
    check(len(made) == 1, "the program's walk made exactly one clock change, through the service",
          (made, text_of(err)[-1000:], syslog_lines[-5:]))
    if made:
        # The server's text names a second 30 s ahead of the test's clock.
        check(before + 29 * 10**6 <= made[0] <= now_usec() + 31 * 10**6,
              "the clock moved to the server's time", (made[0] - before) / 1e6)


def main():
    global user_shim, clock_log
    lock_down()
    root = os.path.join(work, "root")
    os.mkdir(root, 0o755)
    install(root)
    if failures:
        print("%d failed: %s" % (len(failures), "; ".join(failures)))
        sys.exit(1)
    users = os.path.join(work, "users")
    os.mkdir(users, 0o755)
    user_shim = shutil.copy(shim, users)
    os.chmod(user_shim, 0o755)
    clock_log = os.path.join(work, "clock.log")
    open(clock_log, "a").close()
    os.chmod(clock_log, 0o666)
    set_up(root)
    collect_syslog()
    try:
        start_system()
        start_fake_daytime_server()
        case_bus_activated()
        case_sets_the_clock()
    finally:
        finish()


main()
