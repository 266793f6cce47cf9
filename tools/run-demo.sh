#!/bin/sh
# The demo: a simulated flight controller on a pseudo-terminal, and the ground station with that port
# open, advanced receive and the flight waveform on, and the attitude and waveform windows shown. Its
# settings live in a folder of their own under the build folder (delete it to start over), so the demo
# never changes a real user's settings. Extra arguments go to the simulator (see telsoren-fcsim --help),
# e.g. tools/run-demo.sh --rate-factor 10
set -eu
BUILD=${BUILD:-build}
LINK=${FCSIM_LINK:-/tmp/telsoren-fc}
SETTINGS=${DEMO_SETTINGS:-$BUILD/demo-settings}

"$(dirname "$0")/demo-settings.sh" "$SETTINGS"

"$BUILD/tools/telsoren-fcsim" --link "$LINK" "$@" &
SIM=$!
trap 'kill "$SIM" 2>/dev/null || true; wait "$SIM" 2>/dev/null || true' EXIT INT TERM

tries=0
while [ ! -L "$LINK" ] && [ "$tries" -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
"$BUILD/src/app/telsoren" --settings-dir "$SETTINGS" --edition developer --port "$LINK" --baud 500000 \
    --open --fly-wave --show TForm_state --show TForm_wave
