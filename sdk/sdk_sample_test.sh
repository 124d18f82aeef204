#!/bin/bash
# Builds the SDK's C sample with nothing but the package (strict C99, no
# warning allowed), puts it beside the package's DLL and the simulated
# communication library, and polls the test installation's printer with it.
#   sdk_sample_test.sh BUILD_DIR SDK_DIR C_COMPILER
set -u
BUILD=$1
SDK=$2
CC=$3
BIN=$BUILD/bin
RUN=$BUILD/wine-run
work=$BUILD/sdk/sample-run
rm -rf "$work" && mkdir -p "$work"
trap '"$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1' EXIT

"$CC" -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$SDK/include" "$SDK/sample/host_sample.c" \
    -L"$SDK/lib" -lpnx3sidm -o "$work/host_sample.exe" || { echo "the sample does not build from the package"; exit 1; }
cp "$SDK/bin/pnx3sidm.dll" "$BIN/QXAPI.DLL" "$work/" || exit 1

[ -f "$BUILD/wineprefix/drive_c/ProgramData/pnxinstall.state" ] && "$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1
"$RUN" "$BIN/pnxinstall.exe" install >/dev/null || { echo "installation failed"; exit 1; }
out=$(QXSIM_SCENARIO="Z:${BIN//\//\\}\\demo.scn" "$RUN" "$work/host_sample.exe" "LQ-TEST Printer" "KIRVA LQ-TEST" \
    LPT1: LQ-TEST 2 2>&1)
rc=$?
echo "$out"
[ $rc = 0 ] || { echo "the sample failed with $rc"; exit 1; }
grep -q "^PrMonitoringStart = 0" <<<"$out" || { echo "no session"; exit 1; }
grep -q "poll 1: status: real 1 " <<<"$out" || { echo "the first poll did not deliver the ready status"; exit 1; }
echo "sdk sample ok"
