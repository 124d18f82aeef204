#!/bin/bash
# The README's table of status numbers is the output of `pnxhost statuses`:
# the library's own tables with the test model's texts, so it cannot drift.
#   readme_status_table_test.sh BUILD_DIR SOURCE_DIR [--update]
set -u
BUILD=$1
SRC=$2
BIN=$BUILD/bin
table=$("$BUILD/wine-run" "$BIN/pnxhost.exe" statuses --dat "Z:${BIN//\//\\}\\LQTEST.DAT" | tr -d '\r')
[ -n "$table" ] || { echo "pnxhost statuses printed nothing"; exit 1; }
readme=$SRC/README.md
current=$(sed -n '/^<!-- status-table -->$/,/^<!-- \/status-table -->$/p' "$readme" | sed '1d;$d')
if [ "${3:-}" = --update ]; then
    python3 - "$readme" "$table" <<'PY'
import sys
path, table = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
start, end = "<!-- status-table -->\n", "<!-- /status-table -->"
i, j = text.index(start) + len(start), text.index(end)
open(path, "w", encoding="utf-8").write(text[:i] + table + "\n" + text[j:])
PY
    echo "README.md updated"
    exit 0
fi
if [ "$current" != "$table" ]; then
    echo "README.md's status table differs from pnxhost statuses; run:"
    echo "  tests/testbed/readme_status_table_test.sh $BUILD $SRC --update"
    diff <(echo "$current") <(echo "$table")
    exit 1
fi
echo "README status table ok"
