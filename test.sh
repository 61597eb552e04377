#!/usr/bin/env bash
# Builds the test tree (debug, AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
# Extra arguments go to ctest (for example: ./test.sh -L pst-oracle, ./test.sh -R Archive).
# While working on one area: QV_TARGETS="restore_live_tests" ./test.sh -R Live builds only those
# targets (with the corpus loader the mail server needs); QV_JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=${QV_JOBS:-$(nproc)}
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WERROR=ON -DQV_BUILD_TESTS=ON >/dev/null
if [ -n "${QV_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$build" -j "$jobs" --target qv_corpus $QV_TARGETS
else
  cmake --build "$build" -j "$jobs"
fi

# The private IMAP server of the tests labelled imap (scripts/mailserver/): started on loopback with
# the small corpus before ctest and stopped on every exit; its settings reach the tests through the
# environment. Its folder stays behind (with the server's logs) only when a test failed.
# As root the server's mail processes run as the user dovecot, which must reach the folder: a tree
# below a private folder (a checkout under /root) sends it to /tmp instead.
mail_root="$PWD/$build"
if [ "$(id -u)" -eq 0 ] && ! setpriv --reuid=dovecot --regid=dovecot --clear-groups test -x "$mail_root" 2>/dev/null; then
  mail_root=/tmp
fi
mail_data="$mail_root/qv-mailserver-$$"
for old in "$PWD/$build"/qv-mailserver-* /tmp/qv-mailserver-*; do  # left by runs that were killed
  [ -d "$old" ] && ! kill -0 "${old##*-}" 2>/dev/null || continue
  scripts/mailserver/stop.sh "$old" >/dev/null 2>&1 || true
  rm -rf "$old"
done
# The private X display of the tests labelled gui (scripts/xvfb/), stopped on every exit as well.
xvfb_data="$PWD/$build/qv-xvfb-$$"
for old in "$PWD/$build"/qv-xvfb-*; do  # left by runs that were killed
  [ -d "$old" ] && ! kill -0 "${old##*-}" 2>/dev/null || continue
  scripts/xvfb/stop.sh "$old" >/dev/null 2>&1 || true
  rm -rf "$old"
done
stop_mail() {
  local status=$?
  scripts/xvfb/stop.sh "$xvfb_data" || true
  rm -rf "$xvfb_data"
  scripts/mailserver/stop.sh "$mail_data" || true
  if [ "$status" -eq 0 ]; then rm -rf "$mail_data"; else echo "test.sh: mail server data and logs in $mail_data" >&2; fi
}
trap stop_mail EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if ! scripts/mailserver/start.sh "$mail_data" || \
   ! "$build/bin/qv_corpus" load --preset small --env "$mail_data/server.env"; then
  echo "test.sh: the private IMAP server could not be started and filled (see $mail_data/log)" >&2
  exit 1
fi
if ! scripts/xvfb/start.sh "$xvfb_data"; then
  echo "test.sh: the private X display could not be started" >&2
  exit 1
fi
set -a
# shellcheck disable=SC1091
. "$mail_data/server.env"
# shellcheck disable=SC1091
. "$xvfb_data/display.env"
QV_REQUIRE_DISPLAY=1  # GUI tests fail rather than skip when the display is missing
set +a

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Twice as many tests as build jobs: many tests spend much of their time waiting on the mail
# server, the display or a program they started, and the cores serve the others meanwhile.
ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))" "$@"
