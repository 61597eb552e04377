#!/usr/bin/env bash
# Stops the Xvfb of scripts/xvfb/start.sh DATA_DIR. Doing nothing is success.
#   scripts/xvfb/stop.sh DATA_DIR
set -uo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DATA_DIR" >&2
  exit 2
fi
[ -f "$1/pid" ] || exit 0
pid=$(cat "$1/pid" 2>/dev/null)
# A process id reused by another program is not ours to end.
if [ -n "$pid" ] && grep -qa Xvfb "/proc/$pid/cmdline" 2>/dev/null; then
  kill -TERM "$pid" 2>/dev/null
  for ((t = 0; t < 50; t++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
fi
rm -f "$1/pid"
