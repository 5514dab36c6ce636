# Sourced by the Standalone checks: quit_cleanly <pid> asks the program to
# quit as a keyboard break does (SIGINT) and waits up to 15 s for it. It
# returns 1, saying why, when the program did not quit in time (it is then
# killed) or quit with a non-zero status.
quit_cleanly() {
  kill -INT "$1" 2>/dev/null
  tries=0
  while kill -0 "$1" 2>/dev/null && [ $tries -lt 150 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if kill -0 "$1" 2>/dev/null; then
    echo "the program did not quit within 15 s" >&2
    kill -KILL "$1"
    wait "$1"
    return 1
  fi
  wait "$1"
  status=$?
  if [ $status -ne 0 ]; then
    echo "the program quit with status $status" >&2
    return 1
  fi
  return 0
}
