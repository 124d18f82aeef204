#!/usr/bin/env python3
"""Installs a status data file as a model ships it: the UTF-8 source written
in code page 932 (the Japanese texts; the rest is ASCII) with CR LF line ends.

    encode_dat.py IN OUT
"""
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
with open(sys.argv[2], "wb") as f:
    f.write(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp932"))
