#!/usr/bin/python3
"""A stand-in for systemd's timedated on a private system bus: the NTP and
NTPSynchronized properties, SetNTP, and the signal that announces a change.

    timedated_standin.py CONTROL_FILE LOG_FILE

NTP is read from CONTROL_FILE ("on" or "off") ten times a second, so a test
can turn it as another program would; SetNTP writes the file. Each change is
announced as timedated announces it, and every call and change is appended
to LOG_FILE.
"""
import dbus
import dbus.service

from standin_lib import StandIn, serve


class Timedate(StandIn):
    NAME = "org.freedesktop.timedate1"
    PATH = "/org/freedesktop/timedate1"
    MODES = ("on", "off")
    DEFAULT = "on"

    def props(self):
        on = self.mode == "on"
        return {"NTP": dbus.Boolean(on), "CanNTP": dbus.Boolean(True),
                "NTPSynchronized": dbus.Boolean(on), "Timezone": "UTC", "LocalRTC": dbus.Boolean(False)}

    @dbus.service.method(NAME, in_signature="bb", out_signature="")
    def SetNTP(self, use, interactive):
        self.note("SetNTP %s %s" % (bool(use), bool(interactive)))
        with open(self.control, "w") as f:
            f.write("on\n" if use else "off\n")
        self.poll()

    def changed(self):
        props = self.props()
        self.PropertiesChanged(self.NAME, {"NTP": props["NTP"], "NTPSynchronized": props["NTPSynchronized"]},
                               dbus.Array([], signature="s"))


if __name__ == "__main__":
    serve(Timedate)
