#!/usr/bin/python3
"""A stand-in for systemd's timedated on a private system bus: the NTP and
NTPSynchronized properties, SetNTP, and the signal that announces a change.

    timedated_standin.py CONTROL_FILE LOG_FILE

NTP is read from CONTROL_FILE ("on" or "off") ten times a second, so a test
can turn it as another program would; SetNTP writes the file. Each change is
announced as timedated announces it, and every call and change is appended
to LOG_FILE.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.timedate1"
PATH = "/org/freedesktop/timedate1"
PROPS = "org.freedesktop.DBus.Properties"


class Timedate(dbus.service.Object):
    def __init__(self, bus, control, log):
        super().__init__(bus, PATH)
        self.control, self.log = control, log
        self.ntp = self.read() or "on"
        self.note("start " + self.ntp)

    def note(self, line):
        with open(self.log, "a") as f:
            f.write(line + "\n")

    def read(self):
        try:
            with open(self.control) as f:
                mode = f.read().strip()
            return mode if mode in ("on", "off") else None
        except OSError:
            return None

    def props(self):
        on = self.ntp == "on"
        return {"NTP": dbus.Boolean(on), "CanNTP": dbus.Boolean(True),
                "NTPSynchronized": dbus.Boolean(on), "Timezone": "UTC", "LocalRTC": dbus.Boolean(False)}

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        self.note("GetAll " + interface)
        return self.props() if interface == NAME else {}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        self.note("Get " + name)
        return self.props()[name]

    @dbus.service.method(NAME, in_signature="bb", out_signature="")
    def SetNTP(self, use, interactive):
        self.note("SetNTP %s %s" % (bool(use), bool(interactive)))
        with open(self.control, "w") as f:
            f.write("on\n" if use else "off\n")
        self.poll()

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def poll(self):
        mode = self.read()
        if mode and mode != self.ntp:
            self.ntp = mode
            self.note("now " + mode)
            props = self.props()
            self.PropertiesChanged(NAME, {"NTP": props["NTP"], "NTPSynchronized": props["NTPSynchronized"]},
                                   dbus.Array([], signature="s"))
        return True


def main():
    control, log = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    timedate = Timedate(bus, control, log)
    name = dbus.service.BusName(NAME, bus)  # noqa: F841 (held while running)
    GLib.timeout_add(100, timedate.poll)
    timedate.note("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
