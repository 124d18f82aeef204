#!/bin/bash
# Checks the PE images of the build with objdump: the library is a PE32 i386
# DLL with exactly the undecorated exports of its module definition file and a
# version resource, and no image imports anything but Windows system DLLs.
# The library itself imports only the kernel and the C runtime at load: every
# other system library it uses (the registry's library too) is bound on first
# use.
# What makes a load slow stays out of the library: its sections lie at
# page-aligned file offsets (so that the loader maps the file rather than
# reading it), a release build carries no DWARF sections inside the image,
# and its manifest is not one the loader acts on at every load (number 2
# makes it build an activation context for the static imports).
# usage: check_pe_images.sh OBJDUMP BIN_DIR DEF_FILE [CONFIG]
set -u
OBJDUMP=$1
BIN=$2
DEF=$3
CONFIG=${4:-}
fail=0
allowed='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|WINSPOOL\.DRV|COMCTL32|WINMM|VERSION|MSVCRT|OLE32|OLEAUT32|SHLWAPI|COMDLG32|UXTHEME|PSAPI|WTSAPI32)(\.DLL)?$'
shopt -s nocasematch

dll=$BIN/pnx3sidm.dll
[ -f "$dll" ] || { echo "missing $dll"; exit 1; }
if ! "$OBJDUMP" -f "$dll" | grep -q 'file format pei-i386'; then echo "not PE32 i386: $dll"; fail=1; fi
exports=$("$OBJDUMP" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF} t&&/^$/{t=0}' | sort)
# The names below EXPORTS, one per line, without ordinals or options.
expected=$(awk '/^[ \t]*EXPORTS/{e=1;next} e&&NF&&$1!~/^;/{print $1}' "$DEF" | tr -d '\r' | sort)
if [ "$(wc -l <<<"$expected")" != 13 ]; then echo "$DEF does not list thirteen exports"; fail=1; fi
if [ "$exports" != "$expected" ]; then
    echo "exports of pnx3sidm.dll differ:"; diff <(echo "$expected") <(echo "$exports"); fail=1
fi
loaded=$("$OBJDUMP" -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
if [ "$loaded" != "KERNEL32.DLL MSVCRT.DLL " ]; then
    echo "pnx3sidm.dll imports at load: $loaded(only KERNEL32 and MSVCRT may be)"; fail=1
fi
if ! "$OBJDUMP" -h "$dll" | grep -q '\.rsrc'; then echo "no resource section in $dll"; fail=1; fi
alignment=$("$OBJDUMP" -p "$dll" | awk '$1 == "FileAlignment" {print $2}')
if [ "$alignment" != 00001000 ]; then echo "pnx3sidm.dll has file alignment $alignment, not 00001000"; fail=1; fi
if [[ "$CONFIG" =~ ^(Release|MinSizeRel)$ ]]; then
    debug=$("$OBJDUMP" -h "$dll" | awk '$2 ~ /^\.debug/ {print $2}' | tr '\n' ' ')
    [ -z "$debug" ] || { echo "pnx3sidm.dll carries debug sections in its image: $debug"; fail=1; }
fi
# The resource tree as objdump prints it: the type level indented by three
# blanks, the names below it by five.
manifests=$("$OBJDUMP" -p "$dll" | awk '/^[0-9a-f]+   Entry: ID:/ {t = $4} /^[0-9a-f]+     Entry: ID:/ && t == "0x000018," {sub(",", "", $4); print $4}')
[ -n "$manifests" ] || { echo "no manifest resource in pnx3sidm.dll"; fail=1; }
for id in $manifests; do
    if [ "$id" = 0x000001 ] || [ "$id" = 0x000002 ]; then echo "pnx3sidm.dll has manifest $id, which the loader acts on"; fail=1; fi
done
STRINGS=${OBJDUMP%objdump}strings
for key in FileVersion ProductVersion; do
    if ! "$STRINGS" -el "$dll" | grep -qx "$key"; then echo "no $key in the version resource"; fail=1; fi
done

for image in "$BIN"/*.dll "$BIN"/*.DLL "$BIN"/*.exe; do
    [ -f "$image" ] || continue
    while read -r name; do
        if ! [[ "$name" =~ $allowed ]]; then echo "$(basename "$image") imports $name"; fail=1; fi
    done < <("$OBJDUMP" -p "$image" | sed -n 's/^\s*DLL Name: //p')
done
[ $fail = 0 ] && echo "PE images ok"
exit $fail
