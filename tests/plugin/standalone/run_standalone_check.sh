#!/bin/sh
# Starts the Standalone program on a virtual X display and checks that its
# window shows something. Usage: run_standalone_check.sh <program> <checker> <screenshot>
set -u
program=$1
checker=$2
screenshot=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  "$1" >/dev/null 2>&1 &
  pid=$!
  "$2" Melodrix "$3" 30
  rc=$?
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit $rc
' check "$program" "$checker" "$screenshot"
