#!/bin/bash
# The SDK as a host developer meets it:
#  1. `tools/run sdk` on an empty build folder, which must stay usable for the
#     other verbs (configured with the cross toolchain);
#  2. the zip unpacked in an empty folder, and there the walkthrough of the
#     unpacked README, exactly as it stands, under Wine in this build's prefix;
#  3. the sample also built with nothing but the compiler (strict C99, no
#     warning allowed), against the unpacked package, and run the way
#     `tools/run host` runs a host (testbed/host_run.sh in this build's
#     environment) with another scenario.
#   sdk_walkthrough_test.sh SOURCE_DIR BUILD_DIR
set -u
SRC=$1
BUILD=$2
fresh=$BUILD/sdk-fresh
work=$BUILD/sdk-walkthrough
log=$BUILD/sdk-walkthrough.log
fail() { echo "FAIL: $*"; exit 1; }

# A run that was cut short leaves its installation behind.
"$BUILD/wine-run" "$BUILD/bin/pnxinstall.exe" remove >/dev/null 2>&1

echo "== tools/run sdk on an empty BUILD_DIR"
rm -rf "$fresh" "$work" && mkdir -p "$fresh" "$work"
started=$(date +%s)
if ! BUILD_DIR=$fresh "$SRC/tools/run" sdk >"$log" 2>&1; then
    tail -30 "$log"
    fail "tools/run sdk failed on an empty build folder"
fi
echo "   took $(($(date +%s) - started)) s"
zip=$fresh/sdk/pnx3sidm-sdk.zip
[ -f "$zip" ] || fail "no zip at $zip"
grep -q '^CMAKE_TOOLCHAIN_FILE:.*toolchain-mingw32.cmake' "$fresh/CMakeCache.txt" ||
    fail "the folder is not configured with the cross toolchain: the other verbs would fail in it"
grep -q '^CMAKE_RC_COMPILER_WORKS:INTERNAL=1' "$fresh/CMakeCache.txt" || fail "no resource compiler configured"

echo "== the zip, unpacked in an empty folder"
(cd "$work" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
sdk=$work/pnx3sidm-sdk
for f in include/pnx3sidm.h bin/pnx3sidm.dll lib/libpnx3sidm.dll.a lib/pnx3sidm.lib \
    lib/cmake/pnx3sidm/pnx3sidmConfig.cmake lib/cmake/pnx3sidm/pnx3sidmConfigVersion.cmake \
    sample/host_sample.c sample/CMakeLists.txt testbed/QXAPI.DLL testbed/pnxinstall.exe testbed/pnxhost.exe \
    testbed/LQTEST.DAT testbed/LQTESTUS.DLL testbed/LQTESTJP.DLL testbed/demo.scn testbed/qxsim.md; do
    [ -f "$sdk/$f" ] || fail "the SDK lacks $f"
done

echo "== the sample with the compiler alone"
i686-w64-mingw32-gcc -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$sdk/include" "$sdk/sample/host_sample.c" \
    -L"$sdk/lib" -lpnx3sidm -o "$work/strict_sample.exe" || fail "the sample does not build strictly from the package"

echo "== a 64-bit host is stopped with a message, by the header and by the CMake package"
msg=$(i686-w64-mingw32-gcc -D_WIN64 -fsyntax-only -x c "$sdk/include/pnx3sidm.h" 2>&1) &&
    fail "the header compiles in a 64-bit build"
grep -q "32-bit (x86) library" <<<"$msg" || fail "the header's 64-bit message is missing: $msg"
msg=$(cmake -S "$sdk/sample" -B "$work/build-64" -DCMAKE_PREFIX_PATH="$sdk" 2>&1) &&
    fail "the CMake package accepts a 64-bit configuration"
grep -q "32bit\|32-bit" <<<"$msg" || fail "the package's 64-bit message is missing: $msg"

echo "== the README's walkthrough"
script=$work/walkthrough.sh
awk '/<!-- walkthrough -->/{on=1; next} /<!-- \/walkthrough -->/{on=0} on && !/^```/' "$sdk/README.md" >"$script"
[ -s "$script" ] || fail "the README has no walkthrough"
export WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${DISPLAY:-}" ] && [ -f "$BUILD/xvfb.display" ]; then DISPLAY=$(cat "$BUILD/xvfb.display"); export DISPLAY; fi
# Whatever the walkthrough left, its installation goes at the end.
trap 'cd "$sdk" && wine testbed/pnxinstall.exe remove >/dev/null 2>&1' EXIT
out=$(cd "$sdk" && bash -e "$script" 2>&1)
rc=$?
echo "$out"
[ $rc = 0 ] || fail "the walkthrough failed with $rc"
out=$(tr -d '\r' <<<"$out")
expect() { grep -q -- "$1" <<<"$out" || fail "$2"; }
expect "^installed: driver \"KIRVA LQ-TEST\"" "the installation was not made"
expect "^ok  communication library \".*build-sample\\\\QXAPI.DLL\": loads" "the doctor did not check the host's folder"
expect "^nothing blocks the monitoring of \"LQ-TEST Printer\"" "the doctor found a problem"
expect "^PrMonitoringStart = 0" "no session"
expect "^poll 1: status: real 1 simple 1 (ready)" "the first poll did not deliver the ready status"
expect "status: real 5 simple 3 (paper out) printing 1 popup 1" "paper out was not delivered with its pop-up"
expect "^status window shown (pop-up)" "the pop-up window was not shown"
expect "^status window closed .*: PrStartView = 0" "the pop-up window did not close with 0"
expect "^PrMonitoringEnd = 0" "the session did not end"
expect "^removed" "the installation was not removed"

echo "== the strict sample as tools/run host runs it, with a communication error"
mkdir -p "$work/own-host" && cp "$work/strict_sample.exe" "$work/own-host/" || fail "no copy of the sample"
out=$(bash "$SRC/testbed/host_run.sh" "$BUILD" --scenario "$sdk/testbed/commerror.scn" "$work/own-host/strict_sample.exe" \
    "LQ-TEST Printer" "KIRVA LQ-TEST" LPT1: LQ-TEST 4 2>&1)
rc=$?
echo "$out"
[ $rc = 0 ] || fail "the host run failed with $rc"
[ -f "$work/own-host/pnx3sidm.dll" ] && [ -f "$work/own-host/QXAPI.DLL" ] || fail "the libraries are not beside the host"
out=$(tr -d '\r' <<<"$out")
expect "^poll 1: status: real 1 simple 1 (ready)" "the host run did not start ready"
expect "status: real 0 simple 14 (communication error) printing 0" "the communication error was not delivered as simple 14"
[ -f "$BUILD/wineprefix/drive_c/ProgramData/pnxinstall.state" ] && fail "the host run left its installation"
echo "sdk walkthrough ok"
