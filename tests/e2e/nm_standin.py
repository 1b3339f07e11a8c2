#!/usr/bin/python3
"""A stand-in for NetworkManager on a private system bus: only what Qt's
network information reads (State, Connectivity) and the signals it follows.

    nm_standin.py CONTROL_FILE LOG_FILE

The state is read from CONTROL_FILE ("online" or "offline") ten times a
second; each change is announced as NetworkManager announces it. Every call
and change is appended to LOG_FILE.
"""
import dbus
import dbus.service

from standin_lib import StandIn, serve

# NM_STATE_CONNECTED_GLOBAL / NM_STATE_DISCONNECTED, NM_CONNECTIVITY_FULL / _NONE
STATES = {"online": (70, 4), "offline": (20, 1)}


class Manager(StandIn):
    NAME = "org.freedesktop.NetworkManager"
    PATH = "/org/freedesktop/NetworkManager"
    MODES = STATES
    DEFAULT = "online"

    def props(self):
        state, connectivity = STATES[self.mode]
        return {"State": dbus.UInt32(state), "Connectivity": dbus.UInt32(connectivity)}

    @dbus.service.signal(NAME, signature="u")
    def StateChanged(self, state):
        pass

    def changed(self):
        props = self.props()
        self.PropertiesChanged(self.NAME, props, dbus.Array([], signature="s"))
        self.StateChanged(props["State"])


if __name__ == "__main__":
    serve(Manager)
