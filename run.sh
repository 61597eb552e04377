#!/usr/bin/env bash
# Builds the release tree and starts a program of the suite from the program folder.
#   ./run.sh                  the backup console
#   ./run.sh NAME [ARGS...]   the named program (Quorvast, Brimsel, Corvane, Durnik, Felsor, Tandrel, Pellorin)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

build=build/release
# The release tree holds the suite alone: no test is configured or built before the console opens
# (./test.sh builds the tests in a tree of their own).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target suite

bin="$build/bin"
program=${1:-Quorvast}
[ $# -gt 0 ] && shift
if [ -x "$bin/$program" ]; then
  exec "$bin/$program" "$@"
fi
echo "run.sh: \"$program\" is not a program of the suite." >&2
echo "Programs of the suite in $bin:" >&2
found=0
for p in Quorvast Brimsel Corvane Durnik Felsor Tandrel Pellorin; do
  if [ -x "$bin/$p" ]; then echo "  $p" >&2; found=1; fi
done
[ $found -eq 1 ] || echo "  (none: the build did not finish)" >&2
exit 1
