#!/usr/bin/python3
"""A stand-in for the desktop's notification service on a private session bus.

Usage: fake_notification_service.py <log> <ready>

Owns org.freedesktop.Notifications, appends every Notify call to <log> as one
JSON object a line (app_name, replaces_id, app_icon, summary, body, actions,
expire_timeout), and writes <ready> once the name is owned. It ends with its
bus.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log
        self.last_id = 0

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        record = {"app_name": str(app_name), "replaces_id": int(replaces_id), "app_icon": str(app_icon),
                  "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
                  "expire_timeout": int(expire_timeout)}
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
        return self.last_id

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("Fake notifications", "Melodrix tests", "1.0", "1.2")

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


def main():
    log, ready = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    # Both live as long as the loop runs.
    owned_name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
    service = Notifications(bus, log)
    with open(ready, "w", encoding="utf-8") as out:
        out.write("ready\n")
    GLib.MainLoop().run()
    del owned_name, service


if __name__ == "__main__":
    main()
