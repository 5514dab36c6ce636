#!/bin/sh
# Runs a test program on a virtual X display of its own: the editor needs a
# display for its windows (the tray icon is one from the start).
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
