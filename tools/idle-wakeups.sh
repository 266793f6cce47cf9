#!/bin/sh
# Idle wake-ups of the ground station: the program with only its main window, port closed, settings in a
# fresh folder, on the offscreen platform. Counts the context switches of every thread of the process
# over a quiet stretch and prints them per second, in total and per thread.
#   tools/idle-wakeups.sh [PROGRAM] [SECONDS]
set -eu
PROGRAM=${1:-build/src/app/telsoren}
SECONDS_TO_COUNT=${2:-10}
SETTLE=${SETTLE:-3}

SETTINGS=$(mktemp -d)
QT_QPA_PLATFORM=offscreen "$PROGRAM" --settings-dir "$SETTINGS" --edition developer >/dev/null 2>&1 &
PID=$!
trap 'kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; rm -rf "$SETTINGS"' EXIT INT TERM
sleep "$SETTLE"

# One line per thread: id, name, voluntary + involuntary switches so far.
snapshot() {
    for task in /proc/"$PID"/task/*; do
        name=$(cat "$task/comm" 2>/dev/null) || continue
        awk -v id="${task##*/}" -v name="$name" \
            '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { n += $2 } END { printf "%s\t%s\t%d\n", id, name, n }' \
            "$task/status" 2>/dev/null || true
    done
}

BEFORE=$(mktemp)
AFTER=$(mktemp)
trap 'kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; rm -rf "$SETTINGS" "$BEFORE" "$AFTER"' EXIT INT TERM
snapshot >"$BEFORE"
sleep "$SECONDS_TO_COUNT"
snapshot >"$AFTER"

# Threads that began during the stretch count from zero; threads that ended are not seen.
awk -F '\t' -v seconds="$SECONDS_TO_COUNT" '
    NR == FNR { before[$1] = $3; next }
    {
        d = $3 - before[$1]
        total += d
        if (d > 0) { printf "  %-20s %8.1f /s\n", $2 " (" $1 ")", d / seconds }
    }
    END { printf "total %.1f wake-ups a second over %d s\n", total / seconds, seconds }
' "$BEFORE" "$AFTER"
