#!/bin/bash
# The tables of status numbers in the host guide and the SDK's README are the
# output of `pnxhost statuses`: the library's own tables with the test
# model's texts, so they cannot drift.
#   readme_status_table_test.sh BUILD_DIR SOURCE_DIR [--update]
set -u
BUILD=$1
SRC=$2
BIN=$BUILD/bin
table=$("$BUILD/wine-run" "$BIN/pnxhost.exe" statuses --dat "Z:${BIN//\//\\}\\LQTEST.DAT" | tr -d '\r')
[ -n "$table" ] || { echo "pnxhost statuses printed nothing"; exit 1; }
failed=0
for page in docs/host-guide.md sdk/README.md; do
    file=$SRC/$page
    if [ "${3:-}" = --update ]; then
        python3 - "$file" "$table" <<'PY'
import sys
path, table = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
start, end = "<!-- status-table -->\n", "<!-- /status-table -->"
i, j = text.index(start) + len(start), text.index(end)
open(path, "w", encoding="utf-8").write(text[:i] + table + "\n" + text[j:])
PY
        echo "$page updated"
        continue
    fi
    current=$(sed -n '/^<!-- status-table -->$/,/^<!-- \/status-table -->$/p' "$file" | sed '1d;$d')
    if [ "$current" != "$table" ]; then
        echo "$page: the status table differs from pnxhost statuses; run:"
        echo "  tests/testbed/readme_status_table_test.sh $BUILD $SRC --update"
        diff <(echo "$current") <(echo "$table")
        failed=1
    fi
done
[ $failed = 0 ] && echo "status tables ok"
exit $failed
