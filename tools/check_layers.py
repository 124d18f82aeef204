#!/usr/bin/env python3
"""Checks that the library's code includes only its own layer and the layers
below it.

usage: check_layers.py SRC_DIR LAYER...   (layers bottom first)

Every .h and .cpp file under SRC_DIR/<layer>/ is read; a line
  #include "<other>/..."
naming a layer above the file's own is reported, and the check fails. A folder
under SRC_DIR that is not a layer fails too, so that a new subsystem cannot be
left out of the build's list unnoticed.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    src, layers = argv[1], argv[2:]
    rank = {name: i for i, name in enumerate(layers)}
    problems = []
    for entry in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, entry)) and entry not in rank:
            problems.append(f"{entry}/: a folder that is not in the list of layers")
    for layer in layers:
        folder = os.path.join(src, layer)
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) not in rank:
                            continue
                        if rank[m.group(1)] > rank[layer]:
                            rel = os.path.relpath(path, src)
                            problems.append(f"{rel}:{number}: {layer} includes {m.group(1)}/, a layer above it")
    for p in problems:
        print(f"layering: {p}", file=sys.stderr)
    if problems:
        print(f"layering: order (bottom first): {' '.join(layers)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
