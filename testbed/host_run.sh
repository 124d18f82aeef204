#!/bin/bash
# Runs a host program of one's own against the simulated printer of a test
# installation, in the build's Wine prefix. Called by tools/run host with the
# build dir, after the environment (prefix, wineserver, display) is up.
#   host_run.sh BUILD_DIR [--scenario FILE] PROGRAM [ARGS]
# The library and the simulated communication library are copied beside
# PROGRAM: the library looks for the communication library in its host
# program's folder. The exit code is PROGRAM's.
set -uo pipefail
BUILD=$1
shift
BIN=$BUILD/bin
RUN=$BUILD/wine-run
scenario=$BIN/demo.scn
if [ "${1:-}" = --scenario ]; then
    [ $# -ge 2 ] || { echo "host: --scenario needs a file" >&2; exit 2; }
    scenario=$2
    shift 2
fi
[ $# -ge 1 ] || { echo "usage: tools/run host [--scenario FILE] PROGRAM [ARGS]" >&2; exit 2; }
program=$1
shift
[ -f "$program" ] || { echo "host: no program $program" >&2; exit 2; }
[ -f "$scenario" ] || { echo "host: no scenario $scenario" >&2; exit 2; }

# Wine's drive Z: is the Linux root.
windows_path() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }

state=$BUILD/wineprefix/drive_c/ProgramData/pnxinstall.state
remove() { "$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1; }
# A run that was cut short leaves its installation behind: take it away first.
[ -f "$state" ] && remove
trap remove EXIT

"$RUN" "$BIN/pnxinstall.exe" install >/dev/null || { echo "host: the test installation failed" >&2; exit 1; }
dir=$(dirname "$program")
cp "$BIN/pnx3sidm.dll" "$BIN/QXAPI.DLL" "$dir/" || exit 1
echo "== $program against the simulated printer \"LQ-TEST Printer\" (driver \"KIRVA LQ-TEST\", port LPT1:, model LQ-TEST), scenario $scenario" >&2
QXSIM_SCENARIO=$(windows_path "$scenario") "$RUN" "$program" "$@"
