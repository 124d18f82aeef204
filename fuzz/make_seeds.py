#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<name>/: the
formats' typical inputs, the test model's data file and the edge cases of the
unit tests. Run it again after changing a case; the files are kept in the
repository so that the replay test has inputs without running this."""
import hashlib
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER = b"@BDC ST\r\n"


def reply(fields, end=b"\x0c"):
    return HEADER + fields + end


def status_reply():
    return [
        reply(b"ST:00;ER:00;IQ:3CNA;WR:10,11;"),
        reply(b"st:03;", b"\xff"),
        reply(b"sT:01;Er:0b;iQ:nAnaNA;wR:aB;rV:f;tC:ffFF;"),
        reply(b"ST:00;IQ:63646566;"),
        reply(b"ST:00;WR:01,02,03,04,05,06,07,08,09,0A;"),
        reply(b"TC:0102;RV:3;IQ:01020304;WR:20;ER:0E;ST:05;"),
        reply(b"PP:01;CD:SOME TEXT 12;ST:00;IG:XYZ;ER:00;TEC:1234;IQ:64646464;"),
        reply(b"PP:01;ST:00;ER:05;IQ:3CNA6401;WR:10,11,12;RV:1;TC:ABCD;"),
        reply(b"ST:00;ER:05;IQ:10101010;"),
        reply(b"ST:01;ST:04;") + b"ST:01;garbage",
        HEADER + b"\x0cST:01;\x0c",
        HEADER + b"ST:00;IQ:3C",
        reply(b"ST:00;WR:10,,11;"),
        b"@BDC ST\r",
    ]


def status_lines():
    with open(os.path.join(ROOT, "testbed", "model", "LQTEST.DAT"), "rb") as f:
        dat = f.read()
    small = (b"; test model\r\n[Language]\r\nEnglish=09,01\r\n\r\n[English]\r\nResDll=LQRES.DLL\r\n"
             b"STATUS00=0,0,-2,Ready,The printer is ready.,1,1\r\n"
             b"STATUS01=1,-2,-2,Self test,\"Testing, please wait\",2,0\r\n"
             b"STATUS02=-2,-2,-2,End,,0,0\r\n[Other]\r\nSTATUS00=9\r\n")
    long_line = b"[English]\nSTATUS00=0,16,-2," + b"x" * 600 + b",\"" + b"y" * 700 + b"\",1,1\r\nSTATUS01=1\n"
    keys = b"[ENGLISH] comment\nSTATUS00=1\n status05 =1\n S T A\tT U S 0 7 = 1\nSTATUS5=1\nSTATUS12X=1\n"
    return [
        b"English\n" + dat,
        b"Japanese\n" + dat,
        b"English\n" + small,
        b"English\n" + long_line,
        b"English\n" + keys,
        b"\n[]\nSTATUS00=65536,0,-2,E,,1,1\nSTATUS01=-2,-2,-2,F,,1,0\nSTATUS02=-2,-2,-2,End,,0,0\n",
    ]


def notify_items():
    return [
        b"PrnDll=pnx3sidm.dll\0ITEMNUM=2\0ITEM012=1\0ITEM011=1\0BMPBlue=LQBLUE.BMP\0\0",
        b"ITEM001= -7\0XITEM002=+3\0ITEM03=1\0ITEM004\0ITEM005=99999999999\0ITEMITEM006=1",
        b"ITEM001=1\0\0ITEM002=2\0",
    ]


def language_select():
    return [
        b"English=09,01\0Japanese=11,01\0\0",
        b"English=09,01\0NoEquals\0Three=1,2,3\0OnlyPrimary=5\0 Blank = 7 , 8\0\0Tail=1,1",
        b"Japanese=11,1\0Spanish=0A,1\0Mexican=0A,2\0English=9,1\0\x0a\x0c",
        b"Japanese=411,1\0English=9,1\0UK=9,2\0",
    ]


def monitor_table():
    def key(text):
        return struct.pack("<HB", len(text), len(text[:8])) + text[:8]

    def image(layout_large, size, keys, ops, fill):
        data = bytes([layout_large]) + struct.pack("<I", size)[:3]
        for k in keys:
            data += key(k)
        data += bytes([len(ops) // 2]) + bytes(ops)
        return data + fill

    small, large = 137000, 267000
    keys = [b"LQ-TEST", b"lq-test", b"LPT1:", b"Printer"]
    # Register kind 1 of key 0, kind 0 of key 2, look up key 1 (same name, other
    # case), unregister both, register key 3 with a live window.
    ops = [0x10, 0x21, 0x08, 0x00, 0x12, 0x00, 0x11, 0x00, 0x09, 0x00, 0x1C, 0x33]
    empty_table = b"\xff" + b"\x00" * 273
    record = b"LQ-TEST" + b"\x00" * (274 - 7 - 12) + struct.pack("<III", 0x10001, 0, 0)
    return [
        image(0, small, keys, ops, empty_table),
        image(0, small, keys, ops, record + empty_table),
        image(1, large, [b"P" * 300, b"p" * 300, b"Q", b"\x81a"], ops, b"\xff" + b"\x00" * 533),
        image(2, 274 * 3 + 17, keys, ops, b"LQ-TEST\x00"),
        image(0, 100, keys, ops, b""),
        image(0, small, [b"x" * 260, b"x" * 261, b"\xffA", b""], ops, b"\xff"),
    ]


def decimal():
    return [s.encode() for s in ["", "12", "-2", "+5", " 7", "\t 12abc", "abc", "--1", "0x10", "-",
                                  "99999999999", "-99999999999", "2147483647", "-2147483648",
                                  "2147483648", "\n5", "+ 5", "0000000000000000000042"]]


def channel_list():
    def entries(*items):
        return b"".join(struct.pack("<IHH", c, m, 0) for c, m in items)
    two = entries((0x10010003, 0x0004), (0x02000001, 0x0001))
    return [
        struct.pack("<i", 2) + two,
        struct.pack("<i", 3) + two,
        struct.pack("<i", -1) + two,
        struct.pack("<i", 1) + entries((0x00000004, 0x0006)) + b"LPT1:",
        struct.pack("<i", 0x20000000) + two,
        struct.pack("<i", 1) + b"lpt2\0",
    ]


def bitmap_check():
    def make(width, height, bits, colors_used=0, header_size=40):
        core = header_size == 12
        rows = abs(height)
        colors = 0 if bits > 8 else (colors_used or 1 << bits)
        table = colors * (3 if core else 4)
        stride = (width * bits + 31) // 32 * 4
        offset = 14 + header_size + table
        b = bytearray(offset + stride * rows)
        b[0:2] = b"BM"
        struct.pack_into("<II", b, 2, len(b), 0)
        struct.pack_into("<I", b, 10, offset)
        struct.pack_into("<I", b, 14, header_size)
        if core:
            struct.pack_into("<HHHH", b, 18, width & 0xFFFF, height & 0xFFFF, 1, bits)
        else:
            struct.pack_into("<iiHH", b, 18, width, height, 1, bits)
            struct.pack_into("<I", b, 46, colors_used)
        for i in range(table):
            b[14 + header_size + i] = i * 37 % 256
        for i in range(stride * rows):
            b[offset + i] = i % 251
        return bytes(b)
    def make_rle(width, height, bits, data, size_image=None):
        colors = 1 << bits
        offset = 14 + 40 + colors * 4
        b = bytearray(offset)
        b[0:2] = b"BM"
        struct.pack_into("<I", b, 10, offset)
        struct.pack_into("<IiiHHII", b, 14, 40, width, height, 1, bits, 1 if bits == 8 else 2,
                         len(data) if size_image is None else size_image)
        for i in range(colors * 4):
            b[54 + i] = i * 29 % 256
        b += data
        struct.pack_into("<I", b, 2, len(b))
        return bytes(b)
    files = [make(9, 7, 8), make(13, 7, 1), make(10, 6, 4, 0, 12), make(9, -5, 24), make(6, 4, 8, 0, 124),
             make(5, 5, 4, 3),
             # Run-length data: runs, ends of rows, a delta, absolute pixels, the end.
             make_rle(6, 3, 8, bytes([3, 1, 3, 2, 0, 0, 0, 3, 5, 6, 7, 0, 0, 2, 2, 1, 1, 4, 0, 1])),
             make_rle(5, 2, 4, bytes([5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1]), 0)]
    # The resource form: the same bitmaps without their file header.
    return files + [f[14:] for f in files[:3]] + [files[-2][14:]]


def guide_resource():
    def guide(count, pages, title, terminate=True):
        out = struct.pack("<H", count)
        for page in pages:
            out += struct.pack("<HHHH", *page)
        return out + title + (b"\0" if terminate else b"")
    three = [(4001, 3, 520, 0x000A), (4003, 0, 0, 0x0006), (4002, 1, 521, 0x0005)]
    return [
        guide(3, three, b"LQ-TEST guide"),
        guide(1, [(4001, 1, 520, 0x0001)], b""),
        guide(1, [(4001, 2, 0xFFFF, 0x0009)], b"Top of the range"),
        guide(3, three[:1], b"Count too large"),
        guide(1, three[:1], b"No terminator", False),
        guide(0, [], b"No pages"),
    ]

def version_block():
    def node(key, value=b"", children=(), vtype=1, value_length=None, terminate=True):
        b = bytearray(6) + key.encode("utf-16-le") + (b"\0\0" if terminate else b"")
        b += bytes(-len(b) % 4) + value
        for child in children:
            b += bytes(-len(b) % 4) + child
        if value_length is None:
            value_length = len(value) // 2 if vtype == 1 else len(value)
        struct.pack_into("<HHH", b, 0, len(b), value_length, vtype)
        return bytes(b)

    def text(key, value):
        return node(key, (value + "\0").encode("utf-16-le"))

    def root(strings, table="040904E4", pairs=((0x0409, 0x04E4),)):
        fixed = struct.pack("<I", 0xFEEF04BD) + bytes(48)
        translation = b"".join(struct.pack("<HH", *p) for p in pairs)
        return node("VS_VERSION_INFO", fixed, [
            node("StringFileInfo", children=[node(table, children=strings)]),
            node("VarFileInfo", children=[node("Translation", translation, vtype=0)]),
        ], vtype=0)

    good = root([text("CompanyName", "KIRVA"), text("FileVersion", "3.0.12.0"), text("ProductVersion", "3.0.0.0")])
    return [
        good,
        good[: len(good) // 2],
        root([text("productversion", "1, 2, 3")], "040904e4"),
        root([text("ProductVersion", "2.0")], pairs=((0x0409, 0x04E4), (0x0411, 0x04B0))),
        root([text("FileVersion", "3.0")]),
        root([text("ProductVersion", "3.0")], pairs=()),
        root([node("ProductVersion", "4.1\0".encode("utf-16-le"), value_length=0x7FFF)]),
        root([node("ProductVersion", terminate=False)]),
    ]


def launch_params():
    return [
        b'"C:\\Pro gram\\notifier.exe" /P "LQ 1" /R /M "MX-1"',
        b'/P8"a"b/c de" /R /A "C:\\Temp\\K_S1A.tmp"',
        b'/P20"abc" /F "K_S2.tmp"',
        b'/P "abc /BE /BH "h" /BU4"u/"x"',
        b'/P "LQ \"one\""\r\n/O "LPT1:"\r\n/M "MX"\r\n/R\r\n/BE\r\n/KPM "k"\r\n',
        b'/p "x"\n/A "K_S9.tmp"\n/Z\n',
    ]


def device_id():
    return [
        b"MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;",
        b"MFG:X;MDL:AB-123;",
        b"MFG:X;MDL:AB-123",
        b"MFG:X;mdl:lower;",
        b"MDL:;MDL:second;",
        b"MFG:X;MDL:A\x00B;",
    ]


def run_value():
    # The first byte splits the rest into folder and path for IsParamFileIn.
    return [
        b'"C:\\Program Files\\KIRVA\\K_PX1IC2.EXE" /A "C:\\users\\u\\Temp\\K_S1A2B.tmp"',
        b'"C:\\n.exe" /F "K_S2.tmp"',
        b'"C:\\n.exe" /A200"C:\\Temp\\K_S3.tmp"',
        bytes([14]) + b"C:\\users\\Temp\\C:\\users\\Temp\\K_S1F.tmp",
        bytes([8]) + b"C:\\Temp\\C:\\Temp\\k_s00ff.TMP",
        bytes([8]) + b"C:\\Temp\\C:\\Temp\\sub\\K_S1.tmp",
    ]


def help_rules():
    def case(room, topic, name):
        return bytes([room]) + topic.to_bytes(4, "little") + name
    return [
        case(173, 0x3005, b"C:\\Program Files\\KIRVA\\LQHELP.CHM"),
        case(173, 0x3010, b"LQTEST.HLP"),
        case(2, 0x3000, b"help.chm.bak"),
        case(0, 0, b"a.chm"),
        case(255, 0xFFFFFFFF, b"x" * 600 + b".chm"),
        case(10, 7, b"name.chm\x00tail"),
    ]


TARGETS = {
    "bitmap_check": bitmap_check,
    "status_reply": status_reply,
    "status_lines": status_lines,
    "notify_items": notify_items,
    "language_select": language_select,
    "monitor_table": monitor_table,
    "decimal": decimal,
    "channel_list": channel_list,
    "guide_resource": guide_resource,
    "version_block": version_block,
    "launch_params": launch_params,
    "device_id": device_id,
    "run_value": run_value,
    "help_rules": help_rules,
}


def main():
    names = sys.argv[1:] or sorted(TARGETS)
    for name in names:
        folder = os.path.join(ROOT, "fuzz", "corpus", name)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            os.remove(os.path.join(folder, old))
        for data in TARGETS[name]():
            with open(os.path.join(folder, hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
                f.write(data)
        print(f"{name}: {len(os.listdir(folder))} seeds")


if __name__ == "__main__":
    main()
