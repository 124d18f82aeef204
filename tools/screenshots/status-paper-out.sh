#!/bin/bash
# Regenerates docs/status-paper-out.png: the status window's panel showing a
# "paper out" record of the test model, copied from the screen under Xvfb.
#   tools/screenshots/status-paper-out.sh [BUILD_DIR]
# The build directory (default ./build, or BUILD_DIR) must be configured;
# the test program is built if needed.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-${BUILD_DIR:-$SRC/build}}" && pwd)

cmake --build "$BUILD" -j 2 --target status_view_test
trap '"$SRC/tools/wine-env" stop "$BUILD"' EXIT
"$SRC/tools/wine-env" start "$BUILD"
if [ -f "$BUILD/xvfb.display" ]; then DISPLAY=$(cat "$BUILD/xvfb.display"); export DISPLAY; fi
# Without a window manager, Wine draws the caption itself only for windows it
# does not hand to one.
WINEPREFIX=$BUILD/wineprefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

bmp=$BUILD/status-paper-out.bmp
rm -f "$bmp"
# The program writes through a Windows path: Wine's drive Z: is the root.
PNX_SCREENSHOT="Z:${bmp//\//\\}" "$BUILD/wine-run" "$BUILD/bin/status_view_test.exe" \
    --gtest_filter=StatusView.PaperOutScreenshot
python3 "$SRC/tools/screenshots/bmp_to_png.py" "$bmp" "$SRC/docs/status-paper-out.png"
echo "wrote $SRC/docs/status-paper-out.png"
