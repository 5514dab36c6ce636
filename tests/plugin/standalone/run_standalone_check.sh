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
  "$1" >/dev/null 2>"$4/stderr.log" &
  pid=$!
  "$2" Melodrix "$3" 30
  rc=$?
  kill -INT "$pid" 2>/dev/null
  tries=0
  while kill -0 "$pid" 2>/dev/null && [ $tries -lt 150 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not quit within 15 s" >&2
    kill -KILL "$pid"
    rc=1
  fi
  wait "$pid"
  status=$?
  cat "$4/stderr.log" >&2
  if [ $rc -eq 0 ] && [ $status -ne 0 ]; then
    echo "the program quit with status $status" >&2
    rc=1
  fi
  exit $rc
' check "$program" "$checker" "$screenshot" "$home"
