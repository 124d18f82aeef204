#!/bin/bash
# The main job: the host program drives the library against the simulated
# printer of a test installation. Called by tools/run demo with the build dir.
set -euo pipefail
BUILD=$1
shift
BIN=$BUILD/bin
RUN=$BUILD/wine-run

TRACE_FILE=$BUILD/wineprefix/drive_c/ProgramData/PNX3_SIDM.LOG
cleanup() {
    "$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1 || true
    if [ "${PNX_TRACE:-0}" = 1 ]; then
        "$RUN" reg delete 'HKLM\Software\Kirva\PNX3' /v log /f >/dev/null 2>&1 || true
        echo "trace: $TRACE_FILE"
    fi
}
trap cleanup EXIT
# A run that was cut short leaves its installation behind: take it away first.
[ -f "$BUILD/wineprefix/drive_c/ProgramData/pnxinstall.state" ] && cleanup

if [ "${PNX_TRACE:-0}" = 1 ]; then
    # The library reads the switch when it is loaded.
    rm -f "$TRACE_FILE"
    "$RUN" reg add 'HKLM\Software\Kirva\PNX3' /v log /t REG_DWORD /d 1 /f >/dev/null 2>&1
fi
echo "== test installation"
"$RUN" "$BIN/pnxinstall.exe" install
export QXSIM_SCENARIO="Z:${BIN//\//\\}\\demo.scn"
echo
echo "== host program: library check"
"$RUN" "$BIN/pnxhost.exe" check
echo
echo "== host program: monitoring the simulated printer"
# The scenario's states last three seconds each; the paper-out pop-up opens
# the status window, which closes itself once the printer is ready again.
SHOT=$BUILD/demo-status-window
rm -f "$SHOT.bmp" "$SHOT.png"
"$RUN" "$BIN/pnxhost.exe" monitor --interval 1 --polls 24 --screenshot "Z:${SHOT//\//\\}.bmp" "$@"
if [ -f "$SHOT.bmp" ] && python3 "$(dirname "$0")/../tools/screenshots/bmp_to_png.py" "$SHOT.bmp" "$SHOT.png"; then
    echo "picture of the status window while paper was out: $SHOT.png"
fi
