#!/bin/sh
# A new user's first press of Listen in the Standalone program: on a virtual
# X display, with a JACK server on its dummy driver as the audio device (the
# program's settings choose JACK), a click on the listen button must show
# its on image and a running elapsed time, checked on two screenshots a
# second apart. The input stays muted, as it starts: listening and the time
# run on silence. Then the program is asked to quit (SIGINT) and must exit
# cleanly; its standard error follows the check's output.
# Usage: run_listen_check.sh <program> <checker> <screenshot prefix>
set -u
program=$1
checker=$2
screenshots=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config"
cat > "$home/.config/Melodrix.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
EOF
# A JACK server of the check's own, whatever else runs on the machine.
JACK_DEFAULT_SERVER=melodrix-listen-$$
export JACK_DEFAULT_SERVER
HOME=$home xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  program=$1 checker=$2 screenshots=$3 home=$4
  . "$5/quit_cleanly.sh"
  jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$home/jackd.log" 2>&1 &
  jack=$!
  if ! jack_wait --wait --timeout 10 >/dev/null; then
    echo "the JACK server did not start" >&2
    cat "$home/jackd.log" >&2
    kill "$jack" 2>/dev/null
    exit 1
  fi

  "$program" >/dev/null 2>"$home/stderr.log" &
  pid=$!
  rc=0
  if position=$("$checker" --locate Melodrix 30); then
    echo "clicking Listen at $position"
    # shellcheck disable=SC2086 # two numbers: x and y
    xdotool mousemove $position click 1
    "$checker" --listening Melodrix "$screenshots-1.ppm" "$screenshots-2.ppm" || rc=1
  else
    echo "the listen button was not found" >&2
    rc=1
  fi

  quit_cleanly "$pid" || rc=1
  kill "$jack" 2>/dev/null
  wait "$jack" 2>/dev/null
  cat "$home/stderr.log" >&2
  exit $rc
' check "$program" "$checker" "$screenshots" "$home" "$(cd "$(dirname "$0")" && pwd)"
