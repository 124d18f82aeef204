#!/bin/bash
# Pictures of the library's windows under Xvfb, as PNG files under docs/:
# the status window in the states a user meets (ready, paper out, offline,
# communication error), shown by the host program against the simulated
# printer of the test installation, and the status panel's own picture; the
# status window and the preferences also at 144 DPI and in Japanese.
# Windows that are not built yet are named and skipped.
#   tools/screenshots/windows.sh [BUILD_DIR]
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-${BUILD_DIR:-$SRC/build}}" && pwd)
BIN=$BUILD/bin
RUN=$BUILD/wine-run
OUT=$BUILD/screenshots
mkdir -p "$OUT"

cmake --build "$BUILD" -j 2 --target pnxhost pnxinstall pnx3sidm qxsim pnx_resource_modules pnx_components
trap 'set_dpi 96; japanese_captions off; "$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1; "$SRC/tools/wine-env" stop "$BUILD"' EXIT
"$SRC/tools/wine-env" start "$BUILD"
if [ -f "$BUILD/xvfb.display" ]; then DISPLAY=$(cat "$BUILD/xvfb.display"); export DISPLAY; fi
export WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all
# Without a window manager, Wine draws the caption itself only for windows it
# does not hand to one.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
[ -f "$BUILD/wineprefix/drive_c/ProgramData/pnxinstall.state" ] && "$RUN" "$BIN/pnxinstall.exe" remove >/dev/null 2>&1
"$RUN" "$BIN/pnxinstall.exe" install >/dev/null

winpath() { echo "Z:${1//\//\\}"; }

# One state: a scenario of one step, the window the user opens, its picture
# as docs/status-window-NAME.png (or docs/FILE.png); further arguments go to
# the host program.
state() {
    local name=$1 step=$2 file=${3:-status-window-$1}
    shift 3 2>/dev/null || shift $#
    local scn=$OUT/$name.scn
    printf '%s\n' 'printer 1 "LQ-TEST Printer"' 'alias 0 "LPT1:"' 'channel 0x10010003 0x0004' \
        'channel 0x10000003 0x0003' 'deviceid "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;"' "$step" >"$scn"
    rm -f "$OUT/$file.bmp"
    QXSIM_SCENARIO=$(winpath "$scn") "$RUN" "$BIN/pnxhost.exe" view --type 2 "$@" \
        --screenshot "$(winpath "$OUT/$file.bmp")" >/dev/null || true
    if [ -f "$OUT/$file.bmp" ]; then
        python3 "$SRC/tools/screenshots/bmp_to_png.py" "$OUT/$file.bmp" "$SRC/docs/$file.png"
        echo "docs/$file.png"
    else
        echo "no picture of the status window ($file)"
    fi
}

# The prefix's DPI ("LogPixels", read when a program starts); nothing else
# runs in this build's prefix while the pictures are taken.
set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# A Japanese system's window captions are in a Japanese UI face; this
# prefix's caption font is a Latin one, which has no Japanese characters.
# While the Japanese pictures are taken, the captions get the Japanese face
# (a LOGFONTW of 9 points at 96 DPI, bold, SHIFTJIS_CHARSET, "MS UI Gothic").
japanese_captions() {
    local key='HKCU\Control Panel\Desktop\WindowMetrics'
    if [ "$1" = on ]; then
        local font
        font=$(python3 -c 'import struct; print((struct.pack("<5l8B", -12, 0, 0, 0, 700, 0, 0, 0, 128, 0, 0, 0, 0) + "MS UI Gothic".encode("utf-16-le").ljust(64, b"\0")).hex())')
        wine reg add "$key" /v CaptionFont /t REG_BINARY /d "$font" /f >/dev/null 2>&1
    else
        wine reg delete "$key" /v CaptionFont /f >/dev/null 2>&1 || true
    fi
}

state ready 'reply "@BDC ST\r\n" "ST:04;ER:00;IQ:50;\x0C"'
state paper-out 'reply "@BDC ST\r\n" "ST:00;ER:06;\x0C"'
state offline 'reply "@BDC ST\r\n" "ST:05;\x0C"'
state communication-error 'result -1'
# The same window at 144 DPI, and in the model's second language (Japanese:
# the user's language follows LC_ALL here).
PAPER_OUT='reply "@BDC ST\r\n" "ST:00;ER:06;\x0C"'
set_dpi 144
state paper-out "$PAPER_OUT" status-window-paper-out-144dpi
set_dpi 96
japanese_captions on
LC_ALL=ja_JP.UTF-8 state paper-out "$PAPER_OUT" status-window-paper-out-ja --res "$(winpath "$BIN/LQTESTJP.DLL")"
japanese_captions off

"$SRC/tools/screenshots/status-paper-out.sh" "$BUILD" >/dev/null && echo "docs/status-paper-out.png"
# That script stops the Wine environment and its display when it ends:
# start both again.
unset DISPLAY
"$SRC/tools/wine-env" start "$BUILD"
if [ -f "$BUILD/xvfb.display" ]; then DISPLAY=$(cat "$BUILD/xvfb.display"); export DISPLAY; fi
# The guide that the status window's action button opens for the model's
# statuses (the test installation ships no help page for their action).
guide() {
    local scn=$OUT/guide.scn
    printf '%s\n' 'printer 1 "LQ-TEST Printer"' 'alias 0 "LPT1:"' 'channel 0x10010003 0x0004' \
        'deviceid "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;"' 'reply "@BDC ST\r\n" "ST:00;ER:06;\x0C"' >"$scn"
    rm -f "$OUT/guide.bmp"
    QXSIM_SCENARIO=$(winpath "$scn") "$RUN" "$BIN/pnxhost.exe" view --type 2 --delay 1500 --guide 1 \
        --screenshot "$(winpath "$OUT/guide.bmp")" >/dev/null || true
    if [ -f "$OUT/guide.bmp" ]; then
        python3 "$SRC/tools/screenshots/bmp_to_png.py" "$OUT/guide.bmp" "$SRC/docs/guide-dialog.png"
        echo "docs/guide-dialog.png"
    else
        echo "no picture of the guide dialog"
    fi
}
guide
# The version dialog that the status window's system menu opens, with the
# versions of the test installation's components: the driver key names the
# model and the companion programs, the communication library's key its
# version.
version_dialog() {
    local key='HKLM\software\KIRVA\PNX3\Driver\KIRVA LQ-TEST' info='HKLM\software\KIRVA\QXAPIInfo'
    wine reg add "$key" /v ModelID /d LQ-TEST /f >/dev/null 2>&1
    wine reg add "$key" /v K_SENV /d "$(winpath "$BIN/LQRUNNER.EXE")" /f >/dev/null 2>&1
    wine reg add "$key" /v K_SRCV /d "$(winpath "$BIN/LQSTATUS.EXE")" /f >/dev/null 2>&1
    wine reg add "$info" /v QXAPIVersion /d 5.0.1 /f >/dev/null 2>&1
    local scn=$OUT/version.scn
    printf '%s\n' 'printer 1 "LQ-TEST Printer"' 'alias 0 "LPT1:"' 'channel 0x10010003 0x0004' \
        'deviceid "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;"' 'reply "@BDC ST\r\n" "ST:04;ER:00;IQ:50;\x0C"' >"$scn"
    rm -f "$OUT/version.bmp"
    QXSIM_SCENARIO=$(winpath "$scn") "$RUN" "$BIN/pnxhost.exe" view --type 2 --delay 1500 --syscommand 912 \
        --screenshot "$(winpath "$OUT/version.bmp")" >/dev/null || true
    wine reg delete "$info" /f >/dev/null 2>&1 || true
    if [ -f "$OUT/version.bmp" ]; then
        python3 "$SRC/tools/screenshots/bmp_to_png.py" "$OUT/version.bmp" "$SRC/docs/version-dialog.png"
        echo "docs/version-dialog.png"
    else
        echo "no picture of the version information dialog"
    fi
}
version_dialog
# The preferences dialog of the test printer: with the buzzer options (the
# model's language module has the buzzer sound) and without them (the module
# without it, which offers the status sound instead), the tray icon switched
# on (control 206) so that the chooser shows its icons; the dialog is
# cancelled after the picture.
prefs() {
    local name=$1 res=$2
    rm -f "$OUT/$name.bmp"
    "$RUN" "$BIN/pnxhost.exe" prefs --res "$res" --delay 1000 --click 206 \
        --screenshot "$(winpath "$OUT/$name.bmp")" >/dev/null || true
    if [ -f "$OUT/$name.bmp" ]; then
        python3 "$SRC/tools/screenshots/bmp_to_png.py" "$OUT/$name.bmp" "$SRC/docs/$name.png"
        echo "docs/$name.png"
    else
        echo "no picture of the preferences dialog ($name)"
    fi
}
prefs preferences-dialog LQTESTUS.DLL
prefs preferences-dialog-no-buzzer LQTESTNB.DLL
set_dpi 144
prefs preferences-dialog-144dpi LQTESTUS.DLL
set_dpi 96
japanese_captions on
LC_ALL=ja_JP.UTF-8 prefs preferences-dialog-ja LQTESTJP.DLL
japanese_captions off
