"""What the stand-ins for the system's services on a private system bus
share: a file-driven mode, a log of every call and change, the properties
interface, and the loop that runs them.

A stand-in subclasses StandIn, names its MODES, its default and props(),
and calls serve() from main. The mode is read from CONTROL_FILE ten times a
second; on a change changed() is called to announce it.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PROPS = "org.freedesktop.DBus.Properties"


class StandIn(dbus.service.Object):
    NAME = PATH = None
    MODES = ()
    DEFAULT = None

    def __init__(self, bus, control, log):
        super().__init__(bus, self.PATH)
        self.control, self.log = control, log
        self.mode = self.read() or self.DEFAULT
        self.note("start " + self.mode)

    def note(self, line):
        with open(self.log, "a") as f:
            f.write(line + "\n")

    def read(self):
        try:
            with open(self.control) as f:
                mode = f.read().strip()
            return mode if mode in self.MODES else None
        except OSError:
            return None

    def props(self):
        raise NotImplementedError

    def changed(self):
        raise NotImplementedError

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        self.note("GetAll " + interface)
        return self.props() if interface == self.NAME else {}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        self.note("Get " + name)
        return self.props()[name]

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def poll(self):
        mode = self.read()
        if mode and mode != self.mode:
            self.mode = mode
            self.note("now " + mode)
            self.changed()
        return True


def serve(cls):
    """Runs cls on the system bus (DBUS_SYSTEM_BUS_ADDRESS) under its name,
    from CONTROL_FILE and LOG_FILE on the command line, until killed."""
    control, log = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    standin = cls(bus, control, log)
    name = dbus.service.BusName(cls.NAME, bus)  # noqa: F841 (held while running)
    GLib.timeout_add(100, standin.poll)
    standin.note("ready")
    GLib.MainLoop().run()
