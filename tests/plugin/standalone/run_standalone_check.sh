#!/bin/sh
# Starts the Standalone program on a virtual X display, checks what its window
# shows, then asks it to quit (SIGINT, as a keyboard break) and expects a clean
# exit. The program's standard error follows the check's output, so a JUCE
# assertion or leak report reaches the test's log.
# Usage: run_standalone_check.sh <program> <checker> <screenshot>
set -u
program=$1
checker=$2
screenshot=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  . "$5/quit_cleanly.sh"
  "$1" >/dev/null 2>"$4/stderr.log" &
  pid=$!
  "$2" Melodrix "$3" 30
  rc=$?
  quit_cleanly "$pid" || rc=1
  cat "$4/stderr.log" >&2
  exit $rc
' check "$program" "$checker" "$screenshot" "$home" "$(cd "$(dirname "$0")" && pwd)"
