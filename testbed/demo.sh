#!/bin/bash
# The main job: the host program drives the library against the simulated
# printer of a test installation. Called by tools/run demo with the build dir.
set -euo pipefail
BUILD=$1
shift
BIN=$BUILD/bin
RUN=$BUILD/wine-run

cleanup() { "$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1 || true; }
trap cleanup EXIT
# A run that was cut short leaves its installation behind: take it away first.
[ -f "$BIN/pnxinstall.state" ] && cleanup

echo "== test installation"
"$RUN" "$BIN/pnxinstall.exe" install
export QXSIM_SCENARIO="Z:${BIN//\//\\}\\demo.scn"
echo
echo "== host program: library check"
"$RUN" "$BIN/pnxhost.exe" check
echo
echo "== host program: monitoring the simulated printer"
"$RUN" "$BIN/pnxhost.exe" monitor --interval 1 --polls 12 "$@" || \
    echo "(the monitoring exports are not available in this build yet)"
