#!/bin/sh
# Runs a test program as on a desktop of its own: a virtual X display (the
# editor's windows need one, its tray icon among them) and a private D-Bus
# session bus on which a fake notification service (fake_notification_service.py)
# records every desktop notification. The program finds that record in the
# file named by MELODRIX_NOTIFICATION_LOG, one JSON object a line (read it with
# NotificationLog.h). Every editor test runs this way, so none of them can
# reach the notification service of the developer's own desktop.
#
# Xvfb picks its own free display number (-displayfd): tests run in parallel,
# and two programs sharing one server would take the keyboard focus from each
# other, which closes each other's menus.
# Usage: run_with_display.sh <program> [arguments...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MELODRIX_NOTIFICATION_LOG=$work/notifications.log
export MELODRIX_NOTIFICATION_LOG
dbus-run-session -- sh -c '
  here=$1 work=$2
  shift 2
  stop() {
    for pid in "$@"; do kill "$pid" 2>/dev/null; done
    for pid in "$@"; do wait "$pid" 2>/dev/null; done
  }
  # Waits up to 10 s for a file to be written, while its writer runs.
  await() {
    tries=0
    while [ ! -s "$1" ] && kill -0 "$2" 2>/dev/null && [ $tries -lt 200 ]; do
      sleep 0.05
      tries=$((tries + 1))
    done
    [ -s "$1" ]
  }

  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  if ! await "$work/display" "$xvfb"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    stop "$xvfb"
    exit 1
  fi
  DISPLAY=:$(cat "$work/display")
  export DISPLAY

  /usr/bin/python3 "$here/fake_notification_service.py" "$MELODRIX_NOTIFICATION_LOG" "$work/ready" &
  service=$!
  if ! await "$work/ready" "$service"; then
    echo "the fake notification service did not start" >&2
    stop "$service" "$xvfb"
    exit 1
  fi

  "$@"
  status=$?
  stop "$service" "$xvfb"
  exit $status
' wrapper "$here" "$work" "$@"
