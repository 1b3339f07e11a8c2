#!/usr/bin/python3
# bellwarden-privd against a real system bus and Debian's polkitd, all private
# to this namespace (privd_namespace.sh starts us as its root):
#   - polkit's actions with ours added, and test rules: group bwtesters may
#     set the time and serve port 13, group bwlarge may also make large steps;
#   - users bwallowed (2000, bwtesters), bwother (2001, no group) and bwadmin
#     (2002, bwtesters and bwlarge) from a private passwd and group;
#   - a private /run/dbus holding the bus socket, and a private /dev whose
#     /dev/log we read;
#   - the service with the clock stand-in preloaded: a clock step is written
#     down and only moves the service's own readings of the wall clock.
#   - a user bwslow (2003, bwtesters) whose grant polkit gives only after
#     two seconds, as a password prompt would;
#   - the real program as bwallowed and as bwother, without a display, with a
#     fake daytime server on a private link.
# Usage: privd_cases.py <work dir> <this dir> <bellwarden-privd> <stand-in .so>
#                       [<Qt probe> [<bellwarden> <daytime_tool>]]
import json
import os
import pwd
import re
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

work, here, privd, shim = sys.argv[1:5]
probe = sys.argv[5] if len(sys.argv) > 5 and sys.argv[5] else None
program = sys.argv[6] if len(sys.argv) > 6 and sys.argv[6] else None
daytime_tool = sys.argv[7] if len(sys.argv) > 7 and sys.argv[7] else None
src = os.path.normpath(os.path.join(here, "..", ".."))
NAME = "org.bellwarden.Privileged1"
ERR = NAME + ".Error."
ALLOWED, OTHER, ADMIN, SLOW, DETAIL = 2000, 2001, 2002, 2003, 2004
SERVICE = 2090  # the service's own user
SECOND = 10**6
BUDGET_FILE = "/var/lib/bellwarden-privd/budget"
SLOW_GRANT_SECONDS = 2
HOUR = 3600 * 10**6
clock_log = os.path.join(work, "clock.log")
kernel_log = os.path.join(work, "kernel.log")
client_script = None  # privd_client.py where the test users can run it


def bind(source, target):
    run("mount", "--bind", source, target)


def wait_for(what, ready, tries=400):
    for _ in range(tries):
        if ready():
            return
        time.sleep(0.05)
    raise SystemExit("gave up waiting for " + what + " (did it start?)")


def floor_seconds():
    # The build's own release date (it may be set on the cmake command line).
    if "BW_RELEASE_EPOCH" not in os.environ:
        raise SystemExit("no BW_RELEASE_EPOCH in the environment (ctest sets it)")
    return int(os.environ["BW_RELEASE_EPOCH"])


# The service, the program and the test users' callers read the wall clock
# a whole number of days from the real one (the clock stand-in's shift):
# three days after the release floor, at the real time of day. The cases
# mean the same on any day, also when the floor lies ahead of the real clock.
SHIFT_SECONDS = (floor_seconds() // 86400 + 3 - time.time_ns() // 10**9 // 86400) * 86400
user_shim = shim  # the stand-in where the test users can load it


def now_ns():
    return time.time_ns() + SHIFT_SECONDS * 10**9


def now_usec():
    return now_ns() // 1000


def test_clock(log=None):
    """The environment that puts a process on the test's clock. With a log
    (the service) its clock changes are written down there; without one (the
    callers) they go to the kernel, which refuses them in this namespace."""
    env = {"LD_PRELOAD": user_shim, "BW_CLOCKSHIM_SHIFT": str(SHIFT_SECONDS)}
    if log:
        env["BW_CLOCKSHIM_LOG"] = log
    else:
        env["BW_CLOCKSHIM_PASS"] = "1"
    return env


# ---- the private system ---------------------------------------------------

def set_up_system():
    run("ip", "link", "set", "lo", "up")

    actions = os.path.join(work, "actions")
    shutil.copytree("/usr/share/polkit-1/actions", actions)
    shutil.copy(os.path.join(src, "src/privd/org.bellwarden.policy"), actions)
    bind(actions, "/usr/share/polkit-1/actions")

    rules = os.path.join(work, "rules")
    os.mkdir(rules)
    os.chmod(rules, 0o755)
    with open(os.path.join(rules, "50-bellwarden-test.rules"), "w") as f:
        f.write("""polkit.addRule(function(action, subject) {
    if (action.id == "org.bellwarden.set-time" && subject.isInGroup("bwslow2")) {
        polkit.spawn(["/bin/sleep", "%d"]);
        return polkit.Result.YES;
    }
    if ((action.id == "org.bellwarden.set-time" || action.id == "org.bellwarden.serve-daytime") &&
        subject.isInGroup("bwtesters"))
        return polkit.Result.YES;
    if (action.id == "org.bellwarden.set-time-large" && subject.isInGroup("bwlarge"))
        return polkit.Result.YES;
    // bwdetail may set the time only when the details name what is asked
    // for, as the service should pass them to the prompt.
    if (action.id == "org.bellwarden.set-time" && subject.user == "bwdetail") {
        var server = action.lookup("server") || "";
        var message = action.lookup("polkit.message") || "";
        var named = server == "(a name with other characters)" || (server.length == 253 && server.slice(-3) == "...");
        if (named && action.lookup("size") == "20 s" && action.lookup("direction") == "forward" &&
            action.lookup("time") && message.indexOf("$(server)") >= 0 && message.indexOf("$(size)") >= 0 &&
            action.lookup("polkit.gettext_domain") == "bellwarden")
            return polkit.Result.YES;
        return polkit.Result.NO;
    }
});
""" % SLOW_GRANT_SECONDS)
    os.chmod(os.path.join(rules, "50-bellwarden-test.rules"), 0o644)
    bind(rules, "/etc/polkit-1/rules.d")

    for name, extra in (("passwd", ["bwallowed:x:2000:2000::/nonexistent:/usr/sbin/nologin",
                                    "bwother:x:2001:2001::/nonexistent:/usr/sbin/nologin",
                                    "bwadmin:x:2002:2002::/nonexistent:/usr/sbin/nologin",
                                    "bwslow:x:2003:2003::/nonexistent:/usr/sbin/nologin",
                                    "bwdetail:x:2004:2004::/nonexistent:/usr/sbin/nologin",
                                    "bellwarden-privd:x:%d:%d::/nonexistent:/usr/sbin/nologin" % (SERVICE, SERVICE)]),
                        ("group", ["bwallowed:x:2000:", "bwother:x:2001:", "bwadmin:x:2002:",
                                   "bwslow:x:2003:", "bwdetail:x:2004:",
                                   "bwtesters:x:2100:bwallowed,bwadmin,bwslow", "bwlarge:x:2101:bwadmin",
                                   "bwslow2:x:2102:bwslow", "bellwarden-privd:x:%d:" % SERVICE])):
        copy = os.path.join(work, name)
        # The machine's own bellwarden-privd (an installed package's) gives
        # way to the test's.
        with open("/etc/" + name) as f:
            text = "".join(line for line in f if not line.startswith("bellwarden-privd:"))
        with open(copy, "w") as f:
            f.write(text.rstrip("\n") + "\n" + "\n".join(extra) + "\n")
        os.chmod(copy, 0o644)
        bind(copy, "/etc/" + name)

    # /dev with the usual devices and our own /dev/log.
    dev = os.path.join(work, "dev")
    os.mkdir(dev)
    os.chmod(dev, 0o755)
    for node in ("null", "zero", "full", "random", "urandom", "tty"):
        open(os.path.join(dev, node), "w").close()
        bind("/dev/" + node, os.path.join(dev, node))
    for name, target in (("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"),
                         ("stdout", "/proc/self/fd/1"), ("stderr", "/proc/self/fd/2")):
        os.symlink(target, os.path.join(dev, name))
    run("mount", "--rbind", dev, "/dev")

    # A /var/lib of our own, empty but for what polkitd and the bus read, so
    # the service's state lands here and no path leads from it to the
    # machine's real one (ids map 1:1: a write through a link would land in
    # a real installation's state).
    run("mount", "-t", "tmpfs", "-o", "mode=0755", "bw-varlib", "/var/lib")
    polkit_state = "/var/lib/polkit-1"
    os.makedirs(os.path.join(polkit_state, "localauthority"), mode=0o755)
    os.chmod(polkit_state, 0o700)
    os.chown(polkit_state, pwd.getpwnam("polkitd").pw_uid, 0)
    os.makedirs("/var/lib/dbus", mode=0o755)
    if os.path.exists("/etc/machine-id"):
        shutil.copy("/etc/machine-id", "/var/lib/dbus/machine-id")

    rundbus = os.path.join(work, "rundbus")
    os.mkdir(rundbus)
    os.chmod(rundbus, 0o755)
    bind(rundbus, "/run/dbus")


def start_buses():
    # Bus activation: the activation file as built, starting the binary under
    # test. The launch helper reads the bus configuration from its standard
    # place, so ours goes there.
    services = os.path.join(work, "services")
    os.mkdir(services)
    with open(os.environ["BW_PRIVD_ACTIVATION_FILE"]) as f:
        # On the test's clock like every other copy, but its clock changes go
        # to the kernel.
        env = test_clock()
        env.update(sanitizer_options())
        exec_line = "Exec=/usr/bin/env %s %s\n" % (" ".join("%s=%s" % kv for kv in env.items()), privd)
        text = "".join(exec_line if line.startswith("Exec=") else line for line in f)
    with open(os.path.join(services, NAME + ".service"), "w") as f:
        f.write(text)
    os.chmod(services, 0o755)
    os.chmod(os.path.join(services, NAME + ".service"), 0o644)
    conf = os.path.join(work, "bus.conf")
    with open(conf, "w") as f:
        f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <user>messagebus</user>
  <servicehelper>/usr/lib/dbus-1.0/dbus-daemon-launch-helper</servicehelper>
  <servicedir>{services}</servicedir>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <include>{src}/src/privd/org.bellwarden.Privileged1.conf</include>
</busconfig>
""")
    os.chmod(conf, 0o644)
    bind(conf, "/usr/share/dbus-1/system.conf")
    start(["dbus-daemon", "--system", "--nofork", "--nopidfile"])
    wait_for("the system bus", lambda: os.path.exists("/run/dbus/system_bus_socket"))
    # A bus of the caller's choosing, named in the service's environment.
    hostile = os.path.join(work, "hostile_bus")
    start(["dbus-daemon", "--session", "--address=unix:path=" + hostile, "--nofork", "--nopidfile"])
    wait_for("the hostile bus", lambda: os.path.exists(hostile))
    start_polkit()
    return "unix:path=" + hostile


polkitd = None


def start_polkit():
    global polkitd
    polkitd = start(["/usr/lib/polkit-1/polkitd", "--no-debug"])
    wait_for("polkitd", lambda: system_bus().name_has_owner("org.freedesktop.PolicyKit1"))


def sanitizer_options():
    """A sanitizer build's options reach the programs under test. The clock
    stand-in is preloaded ahead of the sanitizer's runtime, which would
    otherwise refuse to start; the stand-in is built without the sanitizer
    and makes its system calls directly, so the order does no harm."""
    options = {k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")}
    if "ASAN_OPTIONS" in options:
        options["ASAN_OPTIONS"] = ":".join(filter(None, [options["ASAN_OPTIONS"], "verify_asan_link_order=0"]))
    return options


def start_service(extra_env):
    env = {"PATH": "/usr/bin:/bin"}
    env.update(test_clock(clock_log))
    env.update(extra_env)
    env.update(sanitizer_options())
    # A sanitizer build holds freed memory back for a while; the memory a
    # flood leaves behind is what is measured, so it gives it back at once.
    # (Ignored by a build without the sanitizer.)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=0",
                                                 "thread_local_quarantine_size_kb=0"]))
    p = start([privd], env)
    wait_for("bellwarden-privd", lambda: p.poll() is not None or system_bus().name_has_owner(NAME))
    if p.poll() is not None:
        raise SystemExit("bellwarden-privd ended with %d: %s" % (p.returncode, syslog_lines[-3:]))
    return p


def stop_service(p):
    p.send_signal(signal.SIGTERM)
    p.wait()
    wait_for("the name to go", lambda: not system_bus().name_has_owner(NAME))


# ---- callers --------------------------------------------------------------

def as_user(uid, cmd):
    env = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "LC_ALL": "C.UTF-8",
           "QT_QPA_PLATFORM": "offscreen"}
    env.update(test_clock())
    env.update(sanitizer_options())
    r = subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--init-groups"] + cmd,
                       env=env, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise SystemExit("%s as %d failed (%d): %s" % (cmd, uid, r.returncode, r.stderr))
    return r.stdout


def client(uid, *args):
    return json.loads(as_user(uid, ["/usr/bin/python3", client_script] + list(args)))


def set_time(uid, usec, interactive=False):
    """The service's answer; "waited": how long the call took, in usec."""
    start = time.monotonic_ns()
    reply = client(uid, "settime", str(usec), "1" if interactive else "0")
    reply["waited"] = (time.monotonic_ns() - start) // 1000
    return reply


def steps():
    """The instants (usec) the service asked the clock to take, in order."""
    if not os.path.exists(clock_log):
        return []
    with open(clock_log) as f:
        return [round(float(line.split()[1]) * 10**6) for line in f if line.startswith("set ")]


def expect_step(what, reply, before, usec):
    after = steps()
    check(reply["result"] == "ok", what + ": accepted", reply)
    check(len(after) == len(before) + 1, what + ": exactly one clock change", after[len(before):])
    if len(after) == len(before) + 1:
        # The instant asked for, moved on by the time the service took to
        # decide: never before it, never later than the whole call.
        late = after[-1] - usec
        check(-1000 < late < reply.get("waited", 0) + 1000, what + ": the instant asked for",
              (after[-1], usec, reply.get("waited")))


def expect_refusal(what, reply, before, error):
    check(reply["result"] == ERR + error, what + ": " + error, reply)
    check(steps() == before, what + ": the clock is untouched", steps()[len(before):])


# ---- the cases ------------------------------------------------------------

def cases_with_hostile_environment(hostile):
    # The service is started with every bus address pointing elsewhere.
    svc = start_service({"DBUS_SYSTEM_BUS_ADDRESS": hostile, "DBUS_SESSION_BUS_ADDRESS": hostile,
                         "DBUS_STARTER_ADDRESS": hostile, "DBUS_STARTER_BUS_TYPE": "system"})
    check(not dbus.bus.BusConnection(hostile).name_has_owner(NAME),
          "hostile DBUS_SYSTEM_BUS_ADDRESS: the service is not on that bus")
    check(system_bus().name_has_owner(NAME), "hostile DBUS_SYSTEM_BUS_ADDRESS: the service is on the system bus")

    before = steps()
    target = now_usec() + 2 * 10**6
    reply = set_time(ALLOWED, target)
    expect_step("allowed user, 2 s step", reply, before, target)
    logged = [line for line in syslog_lines if "uid %d (pid %d) stepped the clock from " % (ALLOWED, reply["pid"]) in line]
    check(len(logged) == 1, "the step is logged with the caller's uid and pid", syslog_lines)

    before = steps()
    expect_refusal("other user", set_time(OTHER, now_usec() + 2 * 10**6), before, "NotAuthorized")
    check(any("uid %d" % OTHER in line and "refused" in line for line in syslog_lines),
          "the refusal is logged with the caller's uid")
    expect_refusal("3 h step, not interactive", set_time(ALLOWED, now_usec() + 3 * HOUR), before, "StepTooLarge")
    expect_refusal("3 h step back, not interactive", set_time(ALLOWED, now_usec() - 3 * HOUR), before,
                   "StepTooLarge")
    expect_refusal("an hour before the release date", set_time(ALLOWED, (floor_seconds() - 3600) * 10**6),
                   before, "Implausible")
    expect_refusal("before 1970", set_time(ALLOWED, -5 * 10**6), before, "Implausible")
    expect_refusal("the last instant there is", set_time(ALLOWED, 2**63 - 1), before, "Implausible")

    # A user polkit allows large steps: never unattended; asked for, forward
    # 3 h, and back again.
    expect_refusal("large-step user, 3 h forward, not interactive", set_time(ADMIN, now_usec() + 3 * HOUR), before,
                   "StepTooLarge")
    target = now_usec() + 3 * HOUR
    expect_step("large-step user, 3 h forward", set_time(ADMIN, target, True), before, target)
    before = steps()
    target = now_usec() + 10**6
    expect_step("large-step user, 3 h back", set_time(ADMIN, target, True), before, target)

    made = 1  # the allowed user's
    if probe:
        made += qt_client_cases()

    # Six changes a minute per user, then no more for that user; others go on.
    while made < 6:
        before = steps()
        target = now_usec() + 10**6
        expect_step("step %d of 6 in a minute" % (made + 1), set_time(ALLOWED, target), before, target)
        made += 1
    expect_refusal("a seventh step within the minute", set_time(ALLOWED, now_usec() + 10**6), steps(),
                   "RateLimited")
    expect_refusal("a seventh change within the minute, as a slew", client(ALLOWED, "slew", "1000"), steps(),
                   "RateLimited")
    before = steps()
    target = now_usec() + 10**6
    expect_step("one user's steps leave another's alone", set_time(ADMIN, target), before, target)
    expect_refusal("a refused user is told it is refused, not that others stepped",
                   set_time(OTHER, now_usec() + 10**6), steps(), "NotAuthorized")

    reply = client(ALLOWED, "listen")
    check(reply["result"] == "ok" and reply.get("port") == 13 and reply.get("accepting"),
          "allowed user gets a listener on port 13", reply)
    check(reply.get("family") == "inet6" and not reply.get("v6only") and reply.get("reached") == ["127.0.0.1", "::1"],
          "the listener takes IPv4 and IPv6 connections", reply)
    reply = client(OTHER, "listen")
    check(reply["result"] == ERR + "NotAuthorized", "other user is refused a listener", reply)
    reply = client(OTHER, "own")
    check(reply["result"] == "org.freedesktop.DBus.Error.AccessDenied", "no user may take the service's name",
          reply)
    stop_service(svc)


def qt_client_cases():
    """The program's client class as a user; returns the steps it made."""
    before = steps()
    target = now_usec() + 10**6
    out = as_user(ALLOWED, [probe, "settime", str(target), "0"]).strip()
    check(out == "Ok 0", "program's client, allowed user: the step is made", out)
    check(len(steps()) == len(before) + 1, "program's client, allowed user: one clock change")
    before = steps()
    out = as_user(OTHER, [probe, "settime", str(now_usec() + 10**6), "0"]).strip()
    check(out.startswith("NotAuthorized "), "program's client, other user: told it is not authorised", out)
    out = as_user(ALLOWED, [probe, "settime", str(now_usec() + 3 * HOUR), "0"]).strip()
    check(out.startswith("StepTooLarge "), "program's client: a large step is refused as such", out)
    out = as_user(ALLOWED, [probe, "settime", str((floor_seconds() - 3600) * 10**6), "0"]).strip()
    check(out.startswith("Implausible "), "program's client: an early instant is refused as such", out)
    check(steps() == before, "program's client: refusals leave the clock alone")
    out = as_user(ALLOWED, [probe, "listen"]).strip()
    check(out == "listener 13", "program's client, allowed user: a listener on port 13", out)
    out = as_user(OTHER, [probe, "listen"]).strip()
    check(out == "refused %d" % 13, "program's client, other user: EACCES", out)  # EACCES is 13 on Linux
    out = as_user(ALLOWED, [probe, "datagram"]).strip()
    check(out == "datagram 13", "program's client, allowed user: a UDP socket on port 13", out)
    before = steps()
    mark = len(syslog_lines)
    target = now_usec() + 10**6
    out = as_user(ALLOWED, [probe, "settime", str(target), "0", "time.example"]).strip()
    check(out == "Ok 0" and len(steps()) == len(before) + 1, "program's client: a step naming its server", out)
    check(logged_since(mark, "uid %d" % ALLOWED, "stepped", "; server time.example;"),
          "program's client: the service logs the server", syslog_lines[mark:])
    before = slews()
    out = as_user(ALLOWED, [probe, "slew", "250000"]).strip()
    check(out == "Ok 0" and slews()[len(before):] == [250000], "program's client: a slew of 0.25 s", out)
    out = as_user(ALLOWED, [probe, "slew", "2000000"]).strip()
    check(out.startswith("Invalid "), "program's client: a slew of 2 s is refused as invalid", out)
    return 3


def case_own_user():
    """The service started as root (the bus does, without systemd) becomes
    its own user with just its two rights: a root-owned secret and a
    root-owned file are out of its reach, as the clock stand-in inside it
    finds at each clock change."""
    secret, owned = os.path.join(work, "shadow"), os.path.join(work, "root-file")
    for path, mode in ((secret, 0o640), (owned, 0o644)):
        with open(path, "w") as f:
            f.write("root's\n")
        os.chmod(path, mode)
    svc = start_service({"BW_CLOCKSHIM_PROBE": secret + ":" + owned})
    status = open("/proc/%d/status" % svc.pid).read()
    field = lambda name: re.search(r"^%s:[ \t]*(.*)$" % name, status, re.M).group(1).split()
    wanted = "%016x" % (1 << 25 | 1 << 10)  # CAP_SYS_TIME, CAP_NET_BIND_SERVICE
    check(field("Uid") == [str(SERVICE)] * 4 and field("Gid") == [str(SERVICE)] * 4 and field("Groups") == [],
          "the service runs as its own user, with no other group", (field("Uid"), field("Gid"), field("Groups")))
    check(field("CapEff") == [wanted] and field("CapPrm") == [wanted] and field("CapBnd") == [wanted] and
          field("CapInh") == ["0" * 16] and field("NoNewPrivs") == ["1"],
          "the service keeps just CAP_SYS_TIME and CAP_NET_BIND_SERVICE",
          [field(n) for n in ("CapEff", "CapPrm", "CapBnd", "CapInh", "NoNewPrivs")])
    before = steps()
    target = now_usec() + SECOND
    expect_step("as its own user: a step", set_time(ALLOWED, target), before, target)
    with open(clock_log) as f:
        probes = [line.split()[1:] for line in f if line.startswith("probe ")]
    check(probes[-1:] == [["13", "13"]], "as its own user it can neither read a root-owned 0640 file nor append to "
          "a root-owned one (EACCES)", probes[-1:])
    check(open(secret).read() == "root's\n" and open(owned).read() == "root's\n", "both files are as they were")
    st = os.stat("/var/lib/bellwarden-privd")
    check((st.st_uid, st.st_mode & 0o777) == (SERVICE, 0o700), "its state folder is its own, 0700",
          (st.st_uid, oct(st.st_mode)))
    stop_service(svc)


def case_midnight():
    # The service's clock reads 2 s before the coming midnight (UTC, and local
    # here); the correction crosses it.
    midnight = (now_ns() // 10**9 // 86400 + 1) * 86400
    svc = start_service({"BW_CLOCKSHIM_START": str(midnight - 2), "TZ": "UTC"})
    before = steps()
    target = (midnight + 1) * 10**6
    expect_step("a step across midnight", set_time(ALLOWED, target), before, target)
    stop_service(svc)


def case_dead_battery():
    # The clock reads a month before the release date: a step to at most
    # three years past the date is allowed without the large-step right, one
    # further needs it and is never made unattended, and none to before the
    # date is made at all.
    svc = start_service({"BW_CLOCKSHIM_START": str(floor_seconds() - 30 * 86400)})
    before = steps()
    expect_refusal("dead battery: still never before the release date",
                   set_time(ALLOWED, (floor_seconds() - 60) * 10**6), before, "Implausible")
    end_of_2099 = 4102444800 * 10**6 - 60 * SECOND
    past_reach = (floor_seconds() + 1097 * 86400) * 10**6
    for who, target in (("allowed user", end_of_2099), ("large-step user", past_reach)):
        expect_refusal("dead battery: %s, unattended, to %d days past the release date" %
                       (who, target // SECOND // 86400 - floor_seconds() // 86400),
                       set_time(ADMIN if who == "large-step user" else ALLOWED, target), before, "StepTooLarge")
    expect_refusal("dead battery: past the reach, asked for, without the large-step right",
                   set_time(ALLOWED, past_reach, True), before, "StepTooLarge")
    target = (floor_seconds() + 1095 * 86400) * 10**6
    expect_step("dead battery: to 1095 days past the release date, unattended", set_time(ALLOWED, target), before,
                target)
    stop_service(svc)
    svc = start_service({"BW_CLOCKSHIM_START": str(floor_seconds() - 30 * 86400)})
    before = steps()
    expect_step("dead battery: past the reach with the large-step right, asked for",
                set_time(ADMIN, past_reach, True), before, past_reach)
    stop_service(svc)
    print("figure: dead battery (service, clock 30 days before the release date): to 1095 days past it "
          "unattended: made; to 1097 days: StepTooLarge unattended (also with the large-step right), "
          "StepTooLarge asked for without it, made asked for with it; to 2099-12-31: StepTooLarge", flush=True)


def case_bus_activation():
    # No copy runs: the first call starts one through the activation file.
    # That copy hands its clock changes to the kernel, which refuses the step.
    check(not system_bus().name_has_owner(NAME), "bus activation: no copy runs before the call")
    reply = client(ALLOWED, "listen")
    check(reply["result"] == "ok" and reply.get("port") == 13,
          "bus activation: the first call starts the service", reply)
    before = steps()
    reply = set_time(ALLOWED, now_usec() + 10**6)
    check(reply["result"] == "System.Error.EPERM", "bus activation: the kernel's refusal reaches the caller", reply)
    check(steps() == before, "bus activation: nothing recorded")


def case_slow_grant():
    # polkit answers only after two seconds, as when it asks for a password:
    # the step is to the instant the caller meant, two seconds on.
    svc = start_service({})
    before = steps()
    target = now_usec() + 10**6
    reply = set_time(SLOW, target)
    expect_step("a grant that takes %d s" % SLOW_GRANT_SECONDS, reply, before, target)
    after = steps()
    if len(after) == len(before) + 1:
        check(after[-1] - target >= SLOW_GRANT_SECONDS * 10**6 - 10**5,
              "a grant that takes %d s: the step includes the wait" % SLOW_GRANT_SECONDS,
              (after[-1] - target) / 1e6)
    waits = [float(m.group(1)) for line in syslog_lines if "uid %d" % SLOW in line
             for m in [re.search(r"asked ([0-9.]+) s earlier", line)] if m]
    check(len(waits) == 1 and waits[0] >= SLOW_GRANT_SECONDS - 0.1,
          "a grant that takes %d s: the log tells how long the step waited" % SLOW_GRANT_SECONDS,
          [line for line in syslog_lines if "uid %d" % SLOW in line])
    stop_service(svc)


def reset_budget():
    for path in (BUDGET_FILE, BUDGET_FILE + ".new"):
        if os.path.lexists(path):
            os.unlink(path)


def slews():
    """The offsets (usec) the service asked the clock to slew by, in order."""
    if not os.path.exists(clock_log):
        return []
    with open(clock_log) as f:
        return [round(float(line.split()[1]) * 10**6) for line in f if line.startswith("slew ")]


def eventually(ready, seconds=5):
    """Whether `ready` comes true within a few seconds (the log is read by
    another thread)."""
    for _ in range(int(seconds / 0.05)):
        if ready():
            return True
        time.sleep(0.05)
    return bool(ready())


def logged_since(mark, *words):
    return [line for line in syslog_lines[mark:] if all(w in line for w in words)]


def case_budget():
    """The sum of unattended changes in 24 h stays within 1000 s, across
    restarts and whatever is found in the allowance's file."""
    reset_budget()
    svc = start_service({})
    ahead = 0  # how far the service's clock is ahead of ours, usec

    def step(uid, by, interactive=False):
        nonlocal ahead
        before = steps()
        target = now_usec() + ahead + by
        reply = set_time(uid, target, interactive)
        if reply["result"] == "ok":
            ahead += by
        return reply, before, target

    reply, before, target = step(ALLOWED, 990 * SECOND)
    expect_step("ratchet: the first 990 s step", reply, before, target)
    for i in range(2, 8):
        reply, before, _ = step(ALLOWED, 990 * SECOND)
        expect_refusal("ratchet: 990 s step %d of 7" % i, reply, before, "BudgetSpent")
    check(re.search(r"at most 1000 s from where it stood 24 h earlier; it stands 9[89]\d\.\d s from there",
                    reply.get("message", "")),
          "ratchet: the refusal says where the clock stands", reply)
    reply, before, _ = step(ADMIN, 990 * SECOND)
    expect_refusal("ratchet: unattended, the large-step right is not asked for", reply, before, "BudgetSpent")
    reply, before, target = step(ADMIN, 990 * SECOND, True)
    expect_step("ratchet: asked for, with set-time-large the step is made", reply, before, target)
    before = slews()
    check(client(ALLOWED, "slew", str(490000))["result"] == "ok" and len(slews()) == len(before) + 1,
          "what is left of the allowance takes a slew")
    ahead += 490000
    reply, before, _ = step(ALLOWED, 12 * SECOND)
    expect_refusal("a step just past what is left", reply, before, "BudgetSpent")
    check(logged_since(0, "uid %d" % ADMIN, "with consent") != [], "a step with consent is logged as such")

    # The count survives the service: a new copy refuses as well.
    stop_service(svc)
    mark = len(syslog_lines)
    svc = start_service({})
    ahead = 0
    wait_for("the start line", lambda: logged_since(mark, "started;"))
    # 98x: the time a call takes (slow under the sanitizers) comes off the
    # step the service measures.
    check(any(re.search(r"started; unattended clock change in the last 24 h: 9[89]\d\.\d s of 1000 s from where "
                        r"the clock stood, 9[89]\d\.\d s of 3000 s moved", line)
              for line in syslog_lines[mark:]), "the start line gives the allowance used", syslog_lines[mark:])
    reply, before, _ = step(ALLOWED, 12 * SECOND)
    expect_refusal("after a restart: still spent", reply, before, "BudgetSpent")
    # Another user brings the clock back towards where it stood: made, and
    # the first user's correction fits again.
    reply, before, target = step(ADMIN, -500 * SECOND)
    expect_step("two users: the other's return is made", reply, before, target)
    reply, before, target = step(ALLOWED, 12 * SECOND)
    expect_step("two users: after the return the first user's step fits again", reply, before, target)
    stop_service(svc)

    # Whatever stands at the file's place, nothing counted is changed.
    decoy = os.path.join(work, "decoy")
    with open(decoy, "w") as f:
        f.write("bellwarden-privd budget 1\n")
    faults = [("garbage", lambda: open(BUDGET_FILE, "w").write("0 0 0\n")),
              ("cut short", lambda: open(BUDGET_FILE, "w").write("bellwarden-privd budget 1\n%s 1 2" % ("a" * 32))),
              ("a link", lambda: os.symlink(decoy, BUDGET_FILE)),
              ("a folder", lambda: os.mkdir(BUDGET_FILE))]
    for name, make in faults:
        if os.path.isdir(BUDGET_FILE) and not os.path.islink(BUDGET_FILE):
            os.rmdir(BUDGET_FILE)
        reset_budget()
        make()
        svc = start_service({})
        ahead = 0
        reply, before, _ = step(ALLOWED, 2 * SECOND)
        expect_refusal("allowance file is %s: counted as spent" % name, reply, before, "BudgetSpent")
        stop_service(svc)
    check(open(decoy).read() == "bellwarden-privd budget 1\n", "a link at the allowance's place is not followed")
    if os.path.isdir(BUDGET_FILE) and not os.path.islink(BUDGET_FILE):
        os.rmdir(BUDGET_FILE)

    # Entries age out after 24 h; those from an earlier boot by the wall clock.
    reset_budget()
    now = now_usec()
    with open(BUDGET_FILE, "w") as f:
        f.write("bellwarden-privd budget 2\n%s 1 %d %d %d\n%s 1 %d %d %d\n" % (
            "0" * 32, now - 25 * HOUR, 1000 * SECOND, 1000 * SECOND, "0" * 32, now - 23 * HOUR, 500 * SECOND,
            500 * SECOND))
    os.chmod(BUDGET_FILE, 0o600)
    ahead = 0
    svc = start_service({})
    reply, before, target = step(ALLOWED, 400 * SECOND)
    expect_step("an entry older than 24 h no longer counts", reply, before, target)
    reply, before, _ = step(ALLOWED, 200 * SECOND)
    expect_refusal("an entry younger than 24 h still counts", reply, before, "BudgetSpent")
    stop_service(svc)

    # A clock before the release date is exempt: any step forward is taken.
    svc = start_service({"BW_CLOCKSHIM_START": str(floor_seconds() - 30 * 86400)})
    before = steps()
    target = now_usec()
    expect_step("allowance spent, clock before the release date: the step is made", set_time(ALLOWED, target),
                before, target)
    stop_service(svc)
    reset_budget()


def case_callers():
    """Callers are identified when they call, and none of them can hold the
    service up."""
    svc = start_service({})
    known = {ALLOWED, OTHER, ADMIN, SLOW, DETAIL}

    # Callers that hang up right after sending: refused, or logged as who
    # they are.
    mark = len(syslog_lines)
    for _ in range(5):
        client(ALLOWED, "hangup", str(now_usec() + SECOND))
    wait_for("the service to take the calls", lambda: client(ADMIN, "listen")["result"] == "ok")
    stepped = [int(m.group(1)) for line in syslog_lines[mark:]
               for m in [re.search(r"uid (\d+) \(pid \d+\) stepped", line)] if m]
    check(all(uid in known for uid in stepped), "a caller that hangs up is never logged as uid -1", stepped)
    left = [line for line in syslog_lines[mark:] if re.search(r"a caller that left \(:\d+\.\d+\) was refused", line)]
    check(len(stepped) + len(left) >= 1, "a caller that hangs up is refused as a caller that left, by its bus name",
          syslog_lines[mark:])
    check(not logged_since(mark, "4294967295"), "no caller is logged as uid 4294967295", syslog_lines[mark:])
    # They share one log limit, as every other caller has: one line in 10 s.
    check(len(left) <= 1, "callers that left: one line for all of them in 10 s", left)

    # Port calls share the per-uid log limit: 20 sockets in a row, at most
    # two lines.
    mark = len(syslog_lines)
    reply = client(ALLOWED, "datagrams", "20")
    check(reply["result"] == "ok", "20 UDP sockets in a row are given", reply)
    check(len(logged_since(mark, "uid %d" % ALLOWED)) <= 2, "20 UDP sockets in a row: at most two lines in the log",
          syslog_lines[mark:])

    # No more than 4 calls of one caller at a time: one connection, and one
    # uid over many. polkit holds bwslow's calls for 2 s.
    for what, conns in (("one connection", 1), ("one user over 6 connections", 6)):
        results = client(SLOW, "burst", "6", str(conns), "slew", "1000")["results"]
        check(results.count(ERR + "Busy") == 2 and results.count(ERR + "NotAuthorized") == 0,
              "6 calls at once over %s: 2 are Busy" % what, results)

    # A flood of calls that want no reply: nothing kept, nothing logged, and
    # a permitted caller is still answered.
    rss = lambda: int(re.search(r"VmRSS:\s+(\d+)", open("/proc/%d/status" % svc.pid).read()).group(1))
    client(ALLOWED, "listen")  # the service has answered at least once
    before_kb, mark = rss(), len(syslog_lines)
    flood_start = time.monotonic()
    sent = client(OTHER, "flood", "20000")
    reply = client(ALLOWED, "listen")
    flood_seconds = time.monotonic() - flood_start
    after_kb = rss()
    check(reply["result"] == "ok", "after 20,000 calls without a reply a permitted caller is answered", reply)
    check(after_kb - before_kb < 1024, "20,000 calls without a reply: memory flat",
          "%d kB before, %d kB after" % (before_kb, after_kb))
    check(len(syslog_lines) - mark <= 2, "20,000 calls without a reply: nothing logged for them",
          syslog_lines[mark:mark + 5])
    print("figure: flood of 20,000 no-reply calls: sent in %.2f s, answered after in %.2f s; service RSS %d kB -> "
          "%d kB" % (sent.get("seconds", 0), flood_seconds, before_kb, after_kb), flush=True)

    # A 30 MiB argument: refused, and the memory it took given back. (Under
    # the address sanitizer too: without a quarantine, see start_service, a
    # block that large is unmapped when freed.)
    before_kb = rss()
    reply = client(ALLOWED, "big", "30")
    check(reply.get("refused") == ERR + "Invalid", "a 30 MiB server name is refused", reply)
    check(eventually(lambda: rss() - before_kb < 4096), "a 30 MiB argument: the memory is given back",
          "%d kB before, %d kB after" % (before_kb, rss()))
    after_kb = rss()
    print("figure: a 30 MiB argument: service RSS %d kB before, %d kB after" % (before_kb, after_kb), flush=True)

    # Repeated refusals: one line, the rest counted.
    mark = len(syslog_lines)
    for _ in range(5):
        client(OTHER, "listen")
    check(len(logged_since(mark, "uid %d" % OTHER, "refused")) == 1,
          "five refusals in 10 s: one line in the log", syslog_lines[mark:])
    stop_service(svc)
    check(eventually(lambda: logged_since(mark, "uid %d: 4 more lines not logged one by one" % OTHER)),
          "the refusals not logged are counted when the service stops", syslog_lines[mark:])
    check(eventually(lambda: logged_since(mark, "exiting;", "20000 without a reply ignored",
                                          "unattended clock change")),
          "the service's last status line: calls ignored, the allowance used", syslog_lines[mark:])


def case_attacks():
    """Three ways around the day's limits, through the real service: crossing
    back and forth over where the clock stood, one user's +990/-990 keeping
    another from a small correction, and hang-ups from a refused user
    giving a user back its minute. Each prints its figures."""
    ahead = 0  # how far the service's clock is ahead of ours, usec

    def step(uid, by):
        nonlocal ahead
        before = steps()
        reply = set_time(uid, now_usec() + ahead + by)
        made = reply["result"] == "ok" and len(steps()) == len(before) + 1
        if made:
            ahead += by
        return reply, made

    # Crossing: +400 s, then each step lands 5 s nearer on the other side,
    # two users taking turns (so the rate does not end it).
    reset_budget()
    svc = start_service({})
    made = refused = moved = 0
    replies = []
    for i in range(12):
        target = 400 * SECOND if i == 0 else -(ahead - 5 * SECOND if ahead > 0 else ahead + 5 * SECOND)
        was = ahead
        reply, ok = step(ALLOWED if i % 2 == 0 else ADMIN, target - was)
        replies.append(reply["result"])
        if ok:
            made += 1
            moved += abs(target - was)
        else:
            refused += 1
    moved_s = moved / SECOND
    check(refused >= 1 and all(r == "ok" or r == ERR + "BudgetSpent" for r in replies),
          "crossing back and forth: refused once the movement is spent", replies)
    check(moved_s <= 6000, "crossing back and forth: at most 3000 s away and 3000 s back", moved_s)
    print("figure: crossing back and forth: 12 calls, %d made, %d refused, %.1f s moved" % (made, refused, moved_s),
          flush=True)
    stop_service(svc)

    # +990/-990 by one user, then a second one's +990: refused, the movement
    # spent. A third user's 20 ms slews either way are still made. (Each
    # step comes out a little short of what was asked, by the time the call
    # took, so the clock ends near, not at, where it stood.)
    reset_budget()
    ahead = 0
    svc = start_service({})
    made = refused = moved = 0
    for uid, by in [(ALLOWED, 990), (ALLOWED, -990)] * 3 + [(ADMIN, 990)]:
        reply, ok = step(uid, by * SECOND)
        made, refused, moved = made + ok, refused + (not ok), moved + (abs(by) if ok else 0)
    check(made == 6 and refused == 1, "+990/-990: six turns made, the next 990 s refused", (made, refused))
    small = []
    for offset in (20000, -20000):
        before = slews()
        reply = client(SLOW, "slew", str(offset))
        small.append(reply["result"] == "ok" and len(slews()) == len(before) + 1)
    check(all(small), "+990/-990: another user's 20 ms slews either way are made", small)
    stop_service(svc)
    # Exactly spent, as a longer attack leaves it (3000 s moved away and
    # 3000 s back, the clock where it stood): still every small correction,
    # also after a restart, and nothing more.
    reset_budget()
    with open(BUDGET_FILE, "w") as f:
        f.write("bellwarden-privd budget 3\n%s 1 %d 0 %d %d\n" % ("0" * 32, now_usec() - HOUR, 3000 * SECOND,
                                                                3000 * SECOND))
    os.chmod(BUDGET_FILE, 0o600)
    for restart in (False, True):
        svc = start_service({})
        ahead = 0
        for offset in (20000, -20000):
            before = slews()
            reply = client(SLOW, "slew", str(offset))
            small.append(reply["result"] == "ok" and len(slews()) == len(before) + 1)
        for by in (SECOND * 3 // 10, -SECOND * 3 // 10):
            small.append(step(SLOW, by)[1])
        reply, ok = step(ADMIN, 2 * SECOND)
        check(not ok and reply["result"] == ERR + "BudgetSpent",
              "spent%s: a 2 s step is refused" % (" after a restart" if restart else ""), reply)
        stop_service(svc)
    check(all(small[2:]), "spent: 20 ms slews and 0.3 s steps either way are made, also after a restart", small)
    print("figure: +990/-990 lock: 7 calls, %d made, %d refused, %d s moved; then %d of %d small corrections made "
          "(2 after the attack, 8 with the day exactly spent)" % (made, refused, moved, small.count(True), len(small)),
          flush=True)

    # A user's used-up minute stays used up whatever a refused user does:
    # 150 hang-ups in between, logged within the limit.
    reset_budget()
    svc = start_service({})
    results = [client(ALLOWED, "slew", "1000")["result"] for _ in range(7)]
    check(results == ["ok"] * 6 + [ERR + "RateLimited"], "hang-ups: six slews, the seventh refused", results)
    mark = len(syslog_lines)
    client(OTHER, "hangup", str(now_usec() + SECOND), "150")
    wait_for("the service to take the hang-ups", lambda: client(ADMIN, "listen")["result"] == "ok")
    after = [client(ALLOWED, "slew", "1000")["result"] for _ in range(6)]
    check(after == [ERR + "RateLimited"] * 6, "after 150 hang-ups the user's minute is still used up", after)
    left = logged_since(mark, "a caller that left")
    check(len(left) <= 2, "150 hang-ups: at most a line in 10 s", len(left))
    print("figure: 150 hang-ups: 163 calls (6 + 1 + 150 + 6), %d slews made, %d refused, %.3f s moved; "
          "%d log lines about the hang-ups" % (results.count("ok") + after.count("ok"),
                                               13 - results.count("ok") - after.count("ok"),
                                               (results.count("ok") + after.count("ok")) * 0.001, len(left)),
          flush=True)
    stop_service(svc)
    reset_budget()


def case_outage():
    """polkit gone: the caller hears that the service is unavailable, not
    that it is refused."""
    svc = start_service({})
    polkitd.terminate()
    polkitd.wait()
    wait_for("polkitd to go", lambda: not system_bus().name_has_owner("org.freedesktop.PolicyKit1"))
    before = steps()
    expect_refusal("polkit is gone: a step", set_time(ALLOWED, now_usec() + SECOND), before, "Unavailable")
    reply = client(ALLOWED, "listen")
    check(reply["result"] == ERR + "Unavailable", "polkit is gone: a listener", reply)
    if probe:
        out = as_user(ALLOWED, [probe, "settime", str(now_usec() + SECOND), "0"]).strip()
        check(out.startswith("Unavailable "), "polkit is gone: the program's client reads it as unavailable", out)
    start_polkit()
    stop_service(svc)


def case_slew_and_datagram():
    svc = start_service({})
    before = slews()
    reply = client(ALLOWED, "slew", "-370000")
    check(reply["result"] == "ok" and slews()[len(before):] == [-370000], "allowed user: a slew of -0.37 s",
          (reply, slews()[len(before):]))
    check(logged_since(0, "uid %d" % ALLOWED, "slewed the clock by -0.370000 s"), "the slew is logged, signed")
    before = slews()
    for uid, offset, error in ((OTHER, 100000, "NotAuthorized"), (ALLOWED, 1500000, "Invalid"),
                               (ALLOWED, -1500000, "Invalid")):
        reply = client(uid, "slew", str(offset))
        check(reply["result"] == ERR + error, "slew of %d us by %d: %s" % (offset, uid, error), reply)
    check(slews() == before, "refused slews leave the clock alone")

    reply = client(ALLOWED, "datagram")
    check(reply["result"] == "ok" and reply.get("type") == "dgram" and reply.get("port") == 13 and
          reply.get("nonblocking"), "allowed user: a non-blocking UDP socket on port 13", reply)
    check(reply.get("family") == "inet6" and not reply.get("v6only") and reply.get("reached") == ["127.0.0.1", "::1"],
          "the UDP socket takes IPv4 and IPv6", reply)
    reply = client(OTHER, "datagram")
    check(reply["result"] == ERR + "NotAuthorized", "other user is refused a UDP socket", reply)
    stop_service(svc)


def kernel_told():
    """What the service told the kernel of the clock's error, in order:
    (status, maxerror, esterror)."""
    with open(kernel_log) as f:
        return [(int(w[1], 16), int(w[2]), int(w[3])) for w in (line.split() for line in f) if w[0] == "told"]


def case_kernel_told():
    """After a change the kernel learns the caller's bound, unsynchronised
    off, and the answer says so; a bound nobody measured, an older call or a
    refused one tells it nothing."""
    svc = start_service({"BW_CLOCKSHIM_KERNEL_LOG": kernel_log})
    reset_budget()
    unsync = 0x40
    for what, args, told, kernel in (
            ("a step", ["settimewithin", "2", "2600"], "synchronised, maxerror 2.600 ms, esterror 2.600 ms",
             (2600, 2600)),
            ("a slew: maxerror adds what it has to go", ["slewwithin", "-200000", "3000"],
             "synchronised, maxerror 203.000 ms, esterror 3.000 ms", (203000, 3000)),
            ("a step with no bound measured", ["settimewithin", "2", "-1"], "", None)):
        before, changes = kernel_told(), len(steps()) + len(slews())
        reply = client(ALLOWED, *args)
        check(reply["result"] == "ok" and reply.get("told") == told, what + ": made, and says what was told", reply)
        check(len(steps()) + len(slews()) == changes + 1, what + ": one change")
        after = kernel_told()[len(before):]
        want = [] if kernel is None else [kernel]
        check([(m, e) for _, m, e in after] == want and all(not s & unsync for s, _, _ in after),
              what + ": the kernel is told " + (str(kernel) if kernel else "nothing"), after)
    before = kernel_told()
    reply = client(OTHER, "settimewithin", "2", "2600")
    check(reply["result"] == ERR + "NotAuthorized", "a refused caller: refused", reply)
    reply = client(ALLOWED, "settime", str(now_usec() + 2 * 10**6), "0")
    check(reply["result"] == "ok", "the older SetTime still works", reply)
    check(kernel_told() == before, "a refused call and an older one tell the kernel nothing", kernel_told()[len(before):])
    check(eventually(lambda: logged_since(0, "told the kernel the clock is synchronised, maxerror 2.600 ms")),
          "what was told is logged")
    stop_service(svc)
    # The kernel refuses the service itself (as in this namespace): the
    # program hears that the machine forbids it, not that nothing is installed.
    svc = start_service({"BW_CLOCKSHIM_KERNEL_LOG": kernel_log, "BW_CLOCKSHIM_PASS": "1"})
    before = kernel_told()
    if probe:
        out = as_user(ALLOWED, [probe, "settime", str(now_usec() + 2 * 10**6), "0"]).strip()
        check(out.startswith("Forbidden 1 "), "a step the kernel refuses the service: Forbidden, EPERM", out)
    reply = client(ALLOWED, "settimewithin", "2", "2600")
    check(reply["result"] == "System.Error.EPERM", "the same with a bound: the kernel's refusal", reply)
    check(kernel_told() == before, "a change not made tells the kernel nothing", kernel_told()[len(before):])
    stop_service(svc)


def case_prompt_details():
    """polkit sees the target, the size, the direction and the server, made
    safe to show: bwdetail's rule allows only what matches them."""
    for name, server in (("control characters", repr("bad\x1bname\u202e.example")),
                         ("markup", repr("<b>bold</b>.example")),
                         ("an invisible character", repr("time\u200b.example")),
                         ("a name of 300 characters", repr("a" * 300))):
        svc = start_service({})  # a clock of its own: each step is 20 s from ours
        before = steps()
        reply = client(DETAIL, "settimefrom", "20.5", "0", server)
        check(reply["result"] == "ok" and len(steps()) == len(before) + 1,
              "prompt details with %s reach polkit made safe" % name, reply)
        stop_service(svc)
    svc = start_service({})
    reply = client(DETAIL, "settimefrom", "-20.5", "0", repr("bad?name?.example"))
    check(reply["result"] == ERR + "NotAuthorized", "prompt details: a step back says so", reply)
    reply = client(DETAIL, "settimefrom", "20.5", "0", repr("x" * 2000))
    check(reply["result"] == ERR + "Invalid", "a server name of 2000 characters is refused", reply)
    check(not any("\x1b" in line or "\u202e" in line or "\u200b" in line or "<b>" in line for line in syslog_lines),
          "no control character, invisible character or markup in the log")
    check(logged_since(0, "server (a name with other characters)"), "a name with other characters is logged so",
          [line for line in syslog_lines if "server" in line][-3:])
    stop_service(svc)


# ---- the real program as a user -------------------------------------------

def start_fake_daytime_server():
    """A daytime server 30 s ahead of now."""
    served = now_ns() // 10**9 + 30
    link_fake_server(daytime_tool, time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(served)) + "\r\n")
    return served


def daytime_here():
    """One reply of whatever listens on port 13 here, or None."""
    try:
        with socket.create_connection(("127.0.0.1", 13), timeout=1) as c:
            return c.recv(64).decode(errors="replace")
    except OSError:
        return None


def run_program(uid, name):
    """The program without a display as `uid`, with a settings file of its
    own: client every minute from the fake server, server on."""
    home = os.path.join(work, name)
    config = os.path.join(home, "config")
    runtime = os.path.join(home, "run")
    for d in (home, config, runtime):
        os.makedirs(d, exist_ok=True)
        os.chown(d, uid, uid)
    os.chmod(runtime, 0o700)
    ini = os.path.join(config, "bellwarden.ini")
    with open(ini, "w") as f:
        f.write("[Options]\nActAsClient=1\nActAsServer=1\nNumberOfServers=1\nServer0=%s\nFrequency=1\n"
                % FAKE_SERVER)
    os.chown(ini, uid, uid)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": config, "XDG_RUNTIME_DIR": runtime,
           "QT_QPA_PLATFORM": "offscreen", "LC_ALL": "C.UTF-8", "TZ": "UTC"}
    env.update(test_clock())
    env.update(sanitizer_options())
    err = open(os.path.join(home, "stderr"), "w")
    p = subprocess.Popen(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--init-groups", program],
                         env=env, stdout=subprocess.DEVNULL, stderr=err)
    children.append(p)
    return p, os.path.join(home, "stderr")


def stop_program(p):
    p.terminate()
    p.wait(timeout=30)


def case_program_as_users():
    svc = start_service({})
    served = start_fake_daytime_server()

    # An allowed user: the kernel refuses the program's own clock change and
    # bind (no rights in this namespace), so both go through the service.
    before = steps()
    p, err = run_program(ALLOWED, "program-allowed")
    try:
        wait_for("the allowed user's clock step", lambda: len(steps()) > len(before) or p.poll() is not None)
        wait_for("the allowed user's listener", lambda: daytime_here() or p.poll() is not None)
        reply = daytime_here()
        check(reply is not None and len(reply) >= 22, "program, allowed user: serves port 13", reply)
        check(any("uid %d" % ALLOWED in line and "was given a" in line and "on port 13" in line
                  for line in syslog_lines),
              "program, allowed user: port 13 came from the service")
        wait_for("the start line", lambda: "serving port 13" in text_of(err) or p.poll() is not None, 100)
        check("no display; serving port 13; synchronising from 1 server every minute" in text_of(err),
              "program, allowed user: the start line says what runs", text_of(err))
    finally:
        stop_program(p)
    after = steps()
    check(len(after) == len(before) + 1, "program, allowed user: exactly one clock change", after[len(before):])
    if len(after) == len(before) + 1:
        # The server's text names one second, 30 s ahead of the time it
        # started; the program steps to within that second, plus what passed
        # since it read the reply. Never to its own time.
        check(served * 10**6 <= after[-1] <= now_usec() + 31 * 10**6,
              "program, allowed user: the clock moved to the server's time", (after[-1] / 1e6, served))

    # Another user: refused both, told so, and nothing changes.
    before = steps()
    p, err = run_program(OTHER, "program-other")
    try:
        wait_for("the refusal of the listener",
                 lambda: "org.bellwarden.serve-daytime" in text_of(err) or p.poll() is not None)
        check("Unable to listen on port 13" in text_of(err) and
              "refused org.bellwarden.serve-daytime" in text_of(err),
              "program, other user: the failure box names the refused action", text_of(err))
        wait_for("the refusal of the step", lambda: any("uid %d" % OTHER in line and "org.bellwarden.set-time" in line
                                                        for line in syslog_lines) or p.poll() is not None)
        wait_for("the step's refusal on stderr",
                 lambda: "may not change the system time" in text_of(err) or p.poll() is not None, 200)
        check("may not change the system time" in text_of(err),
              "program, other user: told in plain words that it may not set the clock", text_of(err))
        check(p.poll() is None, "program, other user: still running after the refusals")
    finally:
        stop_program(p)
    check(steps() == before, "program, other user: no clock change", steps()[len(before):])
    stop_service(svc)


# ---- a walk whose step waits longer than the schedule's interval -----------

def polkitd_pid():
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.readlink("/proc/%s/exe" % pid) == "/usr/lib/polkit-1/polkitd":
                return int(pid)
        except OSError:
            pass
    raise SystemExit("no polkitd running")


def case_walk_outlasts_its_interval():
    """The user's walk asks for its step and polkit answers only after more
    than the one-minute interval (a password prompt left open): the tick in
    between leaves the walk alone, and the answer completes it."""
    walk_probe = os.path.join(os.path.dirname(sys.argv[5]), "privd_walk_probe")
    users = os.path.dirname(client_script)
    walk_probe = shutil.copy(walk_probe, users)
    os.chmod(walk_probe, 0o755)
    svc = start_service({})
    before = steps()
    polkitd = polkitd_pid()
    env = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "LC_ALL": "C.UTF-8", "TZ": "UTC"}
    env.update(test_clock())
    env.update(sanitizer_options())
    os.kill(polkitd, signal.SIGSTOP)
    try:
        p = subprocess.Popen(["setpriv", "--reuid=%d" % ALLOWED, "--regid=%d" % ALLOWED, "--init-groups",
                              walk_probe, FAKE_SERVER], env=env, stdout=subprocess.PIPE, text=True)
        children.append(p)
        time.sleep(65)
        check(p.poll() is None and steps() == before,
              "a walk whose step waits past the interval: still waiting after 65 s")
    finally:
        os.kill(polkitd, signal.SIGCONT)
    try:
        out = p.communicate(timeout=60)[0].split()
    except subprocess.TimeoutExpired:
        p.kill()
        out = []
    after = steps()
    check(len(out) == 5 and out[:3] == ["walk", "Stepped", FAKE_SERVER],
          "a walk whose step waits past the interval: recorded when the answer comes", out)
    check(len(out) == 5 and int(out[3]) >= 1,
          "a walk whose step waits past the interval: a tick came while it waited", out)
    check(len(after) == len(before) + 1, "a walk whose step waits past the interval: one clock change",
          after[len(before):])
    if len(out) == 5 and len(after) == len(before) + 1:
        check(abs(int(out[4]) - after[-1]) < 2 * 10**6,
              "a walk whose step waits past the interval: the instant recorded is the one set",
              (int(out[4]) / 1e6, after[-1] / 1e6))
    stop_service(svc)


def copy_for_users():
    """The test users run the client and the probe from the work folder: the
    source and build trees may be closed to them (a checkout under /root)."""
    global probe, client_script, program, user_shim
    users = os.path.join(work, "users")
    os.mkdir(users)
    os.chmod(users, 0o755)
    client_script = shutil.copy(os.path.join(here, "privd_client.py"), users)
    user_shim = shutil.copy(shim, users)
    if probe:
        probe = shutil.copy(probe, users)
    if program:
        program = shutil.copy(program, users)
    for name in os.listdir(users):
        os.chmod(os.path.join(users, name), 0o755)
    return users


def main():
    copy_for_users()
    set_up_system()
    collect_syslog()
    hostile = start_buses()
    # The service writes its clock changes here once it is its own user.
    for log in (clock_log, kernel_log):
        open(log, "a").close()
        os.chmod(log, 0o666)
    try:
        case_own_user()
        cases_with_hostile_environment(hostile)
        case_midnight()
        case_dead_battery()
        case_slow_grant()
        case_budget()
        case_callers()
        case_attacks()
        case_outage()
        case_slew_and_datagram()
        case_kernel_told()
        case_prompt_details()
        if program and daytime_tool:
            case_program_as_users()
            case_walk_outlasts_its_interval()
        case_bus_activation()
    finally:
        finish()


main()
