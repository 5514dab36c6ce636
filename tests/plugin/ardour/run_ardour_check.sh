#!/usr/bin/env bash
# Loads the built Melodrix VST3 in Ardour 7 headless (Debian's ardour7-lua)
# and checks it as a user's session would: found, parameters listed and set,
# a measured roll, save, re-open in a fresh process, removal and close.
# Usage: run_ardour_check.sh BUNDLE WORK_FOLDER
set -euo pipefail
bundle=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)

# A private home: Ardour's configuration, plug-in cache and scripts live
# there and nowhere else.
rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/home/.config/ardour7/scripts"
work=$(cd "$work" && pwd)
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
cp -r "$bundle" "$HOME/.vst3/Melodrix.vst3"
cp "$here/melodrix_probe.lua" "$HOME/.config/ardour7/scripts/"

# The session interpreter never scans: it trusts a cache entry only when it
# is newer than the module, so the copy is dated back before the scan.
find "$HOME/.vst3" -exec touch -h -d '-60 seconds' {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 10 60 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Melodrix.vst3"

# Each Ardour process under a time-out: a hang fails the test.
session="$work/session"
timeout -k 10 180 ardour7-lua "$here/build_session.lua" "$here" "$session" melodrix
python3 "$here/check_saved_state.py" "$session/melodrix.ardour" "$session/own-state.ardour"
timeout -k 10 180 ardour7-lua "$here/reopen_session.lua" "$here" "$session" own-state
timeout -k 10 180 ardour7-lua "$here/reopen_session.lua" "$here" "$session" melodrix remove
echo "Ardour check passed"
