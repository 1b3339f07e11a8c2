#!/usr/bin/python3
"""A stand-in for NetworkManager on a private system bus: only what Qt's
network information reads (State, Connectivity) and the signals it follows.

    nm_standin.py CONTROL_FILE LOG_FILE

The state is read from CONTROL_FILE ("online" or "offline") ten times a
second; each change is announced as NetworkManager announces it. Every call
and change is appended to LOG_FILE.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.NetworkManager"
PATH = "/org/freedesktop/NetworkManager"
PROPS = "org.freedesktop.DBus.Properties"
# NM_STATE_CONNECTED_GLOBAL / NM_STATE_DISCONNECTED, NM_CONNECTIVITY_FULL / _NONE
STATES = {"online": (70, 4), "offline": (20, 1)}


class Manager(dbus.service.Object):
    def __init__(self, bus, control, log):
        super().__init__(bus, PATH)
        self.control, self.log = control, log
        self.mode = self.read() or "online"
        self.note("start " + self.mode)

    def note(self, line):
        with open(self.log, "a") as f:
            f.write(line + "\n")

    def read(self):
        try:
            with open(self.control) as f:
                mode = f.read().strip()
            return mode if mode in STATES else None
        except OSError:
            return None

    def props(self):
        state, connectivity = STATES[self.mode]
        return {"State": dbus.UInt32(state), "Connectivity": dbus.UInt32(connectivity)}

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        self.note("GetAll " + interface)
        return self.props() if interface == NAME else {}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        self.note("Get " + name)
        return self.props()[name]

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.signal(NAME, signature="u")
    def StateChanged(self, state):
        pass

    def poll(self):
        mode = self.read()
        if mode and mode != self.mode:
            self.mode = mode
            self.note("now " + mode)
            props = self.props()
            self.PropertiesChanged(NAME, props, dbus.Array([], signature="s"))
            self.StateChanged(props["State"])
        return True


def main():
    control, log = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    manager = Manager(bus, control, log)
    name = dbus.service.BusName(NAME, bus)  # noqa: F841 (held while running)
    GLib.timeout_add(100, manager.poll)
    manager.note("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
