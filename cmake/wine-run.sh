#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix belongs to the build and is made on first use. Wine's server and
# services are started here, away from the caller's pipes (or the caller would
# wait on them until they stop), and stay up between the runs of a suite.
#
# The server is told never to stop by itself: one that stops when idle can
# do so as a program starts, which then ends at once with status 1 and no
# output. Instead a reaper of its own stops it once no program has run for a
# while. Each program holds a shared lock on PREFIX.users while it runs; the
# reaper stops the server only when it can take that lock alone, and the
# start lock too, so no program starts as it stops.
#   wine-run.sh --reap PREFIX     the reaper, started here
#
# Every Wine process starts with the address space laid out unrandomised
# (setarch -R). Wine's loader sits at a fixed low address, and a randomised
# heap above it now and then covers the page Wine must map at 0x7ffe0000:
# the process then ends at once with status 1, its error hidden by -all.
set -e
if [ "$1" = --reap ]; then
    export WINEPREFIX="$2"
    while sleep 15; do
        if flock -n 9 && flock -n -x 8; then
            wineserver -k || true
            wineserver -w || true
            exit 0
        fi 9>"$WINEPREFIX.lock" 8>"$WINEPREFIX.users"
    done
fi
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
exec 8>"$WINEPREFIX.users"
(
    flock 9
    if [ ! -e "$WINEPREFIX/.ready" ]; then
        setarch -R wineboot --init </dev/null >/dev/null 2>&1 8>&- 9>&-
        wineserver --wait 8>&- 9>&-
        touch "$WINEPREFIX/.ready"
    fi
    # No server runs while this holds the start lock and no reaper has it.
    if wineserver --persistent </dev/null >/dev/null 2>&1 8>&- 9>&-; then
        setarch -R wine wineboot </dev/null >/dev/null 2>&1 8>&- 9>&-
        setsid "$0" --reap "$WINEPREFIX" </dev/null >/dev/null 2>&1 8>&- 9>&- &
    fi
    # Taken before the start lock is let go, so the reaper cannot come between.
    flock -s 8
) 9>"$WINEPREFIX.lock"
exec setarch -R wine "$@"
