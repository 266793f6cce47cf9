#!/bin/sh
# The demo: a simulated flight controller on a pseudo-terminal, and the ground station with that port
# already chosen in its port box. Press the open button to see live data. Extra arguments go to the
# simulator (see telsoren-fcsim --help), e.g. tools/run-demo.sh --rate-factor 10
set -eu
BUILD=${BUILD:-build}
LINK=${FCSIM_LINK:-/tmp/telsoren-fc}

"$BUILD/tools/telsoren-fcsim" --link "$LINK" "$@" &
SIM=$!
trap 'kill "$SIM" 2>/dev/null || true; wait "$SIM" 2>/dev/null || true' EXIT INT TERM

tries=0
while [ ! -L "$LINK" ] && [ "$tries" -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
"$BUILD/src/app/telsoren" --port "$LINK" --baud 500000
