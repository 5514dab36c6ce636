#!/bin/sh
# Runs a test program as on a desktop of its own: a virtual X display (the
# editor's windows need one, its tray icon among them) and a private D-Bus
# session bus on which a fake notification service (fake_notification_service.py)
# records every desktop notification. The program finds that record in the
# file named by MELODRIX_NOTIFICATION_LOG, one JSON object a line (read it with
# NotificationLog.h). Every editor test runs this way, so none of them can
# reach the notification service of the developer's own desktop.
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
  /usr/bin/python3 "$here/fake_notification_service.py" "$MELODRIX_NOTIFICATION_LOG" "$work/ready" &
  service=$!
  tries=0
  while [ ! -e "$work/ready" ] && kill -0 "$service" 2>/dev/null && [ $tries -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  if [ ! -e "$work/ready" ]; then
    echo "the fake notification service did not start" >&2
    kill "$service" 2>/dev/null
    exit 1
  fi
  xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  status=$?
  kill "$service" 2>/dev/null
  wait "$service" 2>/dev/null
  exit $status
' wrapper "$here" "$work" "$@"
