#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix belongs to the build and is made on first use. Wine's server and
# services are started here, away from the caller's pipes (or the caller would
# wait on them until they stop), and stay up between the runs of a suite.
set -e
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
(
    flock 9
    if [ ! -e "$WINEPREFIX/.ready" ]; then
        wineboot --init </dev/null >/dev/null 2>&1 9>&-
        wineserver --wait 9>&-
        touch "$WINEPREFIX/.ready"
    fi
    if wineserver --persistent=15 </dev/null >/dev/null 2>&1 9>&-; then
        wine wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
