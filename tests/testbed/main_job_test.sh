#!/bin/bash
# Runs the host program's monitor against the demo scenario and checks that
# the statuses come in the scenario's order (ready, printing, paper out,
# paper jam, offline, a hidden refusal, ready), that the paper-out pop-up
# opened the status window once and that the window closed itself after the
# printer was ready again.
set -u
BUILD=$1
BIN=$BUILD/bin
RUN=$BUILD/wine-run
out=$(mktemp)
trap 'rm -f "$out"; "$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1' EXIT
[ -f "$BUILD/wineprefix/drive_c/ProgramData/pnxinstall.state" ] && "$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1
"$RUN" "$BIN/pnxinstall.exe" install >/dev/null || { echo "installation failed"; exit 1; }
# The demo's states, six seconds each instead of three: opening the window
# holds the host's polls until it is shown, which takes longer on a loaded
# machine, and no state may pass unseen.
scn=$BUILD/main_job.scn
sed 's/^hold 3000$/hold 6000/' "$BIN/demo.scn" >"$scn"
grep -q '^hold 6000$' "$scn" || { echo "demo.scn has no hold 3000 line"; exit 1; }
QXSIM_SCENARIO="Z:${scn//\//\\}" "$RUN" "$BIN/pnxhost.exe" monitor --interval 1 --polls 45 >"$out" 2>&1
rc=$?
cat "$out"
[ $rc = 0 ] || { echo "monitor failed with $rc"; exit 1; }
got=$(sed -n 's/^[0-9:]*  \(status\|transient failure\|no status data\) *real *\([0-9-]*\).*/\1 \2/p' "$out" | tr '\n' ',')
want="status 1,status 11,status 5,status 6,status 32,transient failure 0,status 1,"
if [ "$got" != "$want" ]; then
    echo "statuses: $got"
    echo "expected: $want"
    exit 1
fi
grep -q "Paper out: The printer is out of paper" "$out" || { echo "no status text from the language module"; exit 1; }
opened=$(grep -c "status window opened (pop-up)" "$out")
[ "$opened" = 1 ] || { echo "the status window opened $opened times, expected once"; exit 1; }
# Opened right after the paper-out status, before the paper jam.
sed -n '/Paper out/{n;p;q}' "$out" | grep -q "status window opened" || { echo "the window did not open on paper out"; exit 1; }
grep -q "PrStartView(1) = 0: the status window has closed" "$out" || { echo "the status window did not close with 0"; exit 1; }
echo "main job ok"
