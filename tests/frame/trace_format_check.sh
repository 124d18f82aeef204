#!/bin/bash
# Trace formats are checked by the compiler: the probe builds with matching
# arguments and fails with a mismatching one.
# usage: trace_format_check.sh CXX SRC_DIR PROBE
set -u
CXX=$1; SRC=$2; PROBE=$3
flags=(-std=c++17 -fsyntax-only -Wformat=2 -Werror=format -I"$SRC/src" -I"$SRC/include")
fail=0
"$CXX" "${flags[@]}" "$PROBE" || { echo "FAIL: the matching probe does not build"; fail=1; }
out=$("$CXX" "${flags[@]}" -DPNX_FORMAT_MISMATCH "$PROBE" 2>&1) && { echo "FAIL: a mismatching format built"; fail=1; }
for line in 7 8; do
    grep -q "trace_format_probe.cpp:$line:.*format" <<<"$out" || { echo "FAIL: no format error on line $line"; fail=1; }
done
[ $fail = 0 ] && echo "trace formats are checked"
exit $fail
