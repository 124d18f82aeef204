#!/bin/bash
# The layering check refuses an include that runs upward and a folder that is
# not a layer, and accepts includes of the own and lower layers.
set -u
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
mkdir -p "$tmp/good/frame" "$tmp/good/registry"
printf '#include "frame/a.h"\n#include <windows.h>\n' >"$tmp/good/frame/a.cpp"
printf '#include "frame/a.h"\n#include "registry/b.h"\n' >"$tmp/good/registry/b.cpp"
python3 "$check" "$tmp/good" frame registry || { echo "FAIL: a sound tree was refused"; fail=1; }

cp -r "$tmp/good" "$tmp/up"
printf '#include "frame/a.h"\n  #  include "registry/b.h"\n' >"$tmp/up/frame/c.h"
out=$(python3 "$check" "$tmp/up" frame registry 2>&1) && { echo "FAIL: an upward include passed"; fail=1; }
grep -q 'frame/c.h:2: frame includes registry/' <<<"$out" || { echo "FAIL: the report does not name the line: $out"; fail=1; }

cp -r "$tmp/good" "$tmp/extra"
mkdir "$tmp/extra/prefs"
python3 "$check" "$tmp/extra" frame registry 2>/dev/null && { echo "FAIL: a folder outside the layers passed"; fail=1; }
[ $fail = 0 ] && echo "layering check: all cases passed"
exit $fail
