#!/usr/bin/env bash
# Starts a private Xvfb display for the GUI tests and writes its settings to DATA_DIR/display.env
# (DISPLAY and XAUTHORITY). The display number is one that no other X server holds: numbers with a
# lock file or socket are passed over, and a number taken by another server in the meantime makes
# Xvfb fail, after which the next one is tried. Only holders of the fresh cookie may connect.
#   scripts/xvfb/start.sh DATA_DIR
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DATA_DIR" >&2
  exit 2
fi
mkdir -p "$1"
chmod 700 "$1"
DATA=$(cd "$1" && pwd -P)
auth="$DATA/Xauthority"
: >"$auth"
chmod 600 "$auth"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

first=$((100 + RANDOM % 400))
for ((i = 0; i < 100; i++)); do
  n=$((first + i))
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
  xauth -q -f "$auth" add ":$n" . "$cookie"
  ready="$DATA/ready"
  : >"$ready"
  # Room for the programs' pictures of their windows on a 1400 × 900 screen.
  Xvfb ":$n" -auth "$auth" -nolisten tcp -screen 0 1600x1200x24 -displayfd 3 3>"$ready" \
    >"$DATA/xvfb.log" 2>&1 </dev/null &
  pid=$!
  # Xvfb writes its display number to the descriptor once it accepts clients.
  for ((t = 0; t < 100; t++)); do
    if [ -s "$ready" ]; then
      echo "$pid" >"$DATA/pid"
      printf 'DISPLAY=:%s\nXAUTHORITY=%s\n' "$n" "$auth" >"$DATA/display.env"
      exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  xauth -q -f "$auth" remove ":$n" 2>/dev/null || true
done
echo "xvfb: no free display could be started (see $DATA/xvfb.log)" >&2
exit 1
