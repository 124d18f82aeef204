#!/usr/bin/env python3
"""Generates the binary resources of the LQ-TEST language resource modules.

Everything is drawn or synthesised here, so the modules contain nothing that
was not made by this script:

  gen_resources.py assets OUT_DIR FILES_DIR
      icons (.ico), bitmaps (.bmp), sounds (.wav) and the guides into
      OUT_DIR, plus OUT_DIR/lqtest_assets.rc that names them by number; the
      picture files that the model's data file names (LQBLUE.BMP, LQRED.BMP,
      LQYELLOW.BMP) into FILES_DIR.

  gen_resources.py timer OUT_RC [--value=TEXT]
      a string table with string 1340 (the default monitoring interval) set
      to TEXT; without --value the file holds no string.

Standard library only. Output is deterministic, so rebuilds are stable.
"""

import math
import os
import struct
import sys

# ---------------------------------------------------------------------------
# Numbers held by the modules.

# Window icon, preferences icons, tray icons, state and blink icons.
ICONS = [621, 611, 612, 700, 701, 702] + list(range(750, 778))

# Resource pictures: the printer pictures of the status display, drawn at
# 75 x 60. Bit depths differ on purpose, so that every depth a picture
# control has to handle occurs in the module.
PICTURES = {510: (8, "yellow"), 511: (8, "blue"), 512: (24, "red"),
            520: (4, "guide1"), 521: (1, "guide2"), 522: (8, "guide3")}

# Pictures that the data file names as files of the installation. They are
# 80 x 64, so that a test can tell a file picture from the resource picture
# of the same number by the size of the control.
PICTURE_FILES = {"LQBLUE.BMP": "blue", "LQRED.BMP": "red", "LQYELLOW.BMP": "yellow"}

# Tray icon previews of the preferences dialog.
PREVIEWS = [500, 501, 502, 503]

# Status sounds and the buzzer.
STATUS_SOUNDS = list(range(16000, 16011))
BUZZER_SOUND = 17000

# Guides 11010 + n: title and pages of page text id, frame count, first
# frame, flags (0x0001 finish page, 0x0002 Next, 0x0004 Back, 0x0008 close
# button). Text 4009 is not in the module. "count" claims more pages than the
# resource holds, "terminated" False leaves the title without its zero byte.
GUIDES = {
    # The model's action 0: three frames, a page without a picture, a finish
    # page.
    11010: {"title": "LQ-TEST guide", "pages": [
        (4001, 3, 520, 0x0002 | 0x0008),
        (4003, 0, 0, 0x0002 | 0x0004),
        (4002, 1, 521, 0x0001 | 0x0004),
    ]},
    11011: {"title": "LQ-TEST one-page guide", "pages": [(4002, 1, 522, 0x0001)]},
    11012: {"title": "Broken", "pages": [(4001, 1, 520, 0x0002)], "count": 40},
    11013: {"title": "Broken", "pages": [(4001, 1, 520, 0x0001)], "terminated": False},
    # A page whose text the module lacks, without pictures.
    11014: {"title": "LQ-TEST guide without its text", "pages": [(4009, 0, 0, 0x0001 | 0x0008)]},
    # A page text longer than the 1,023 characters of a fixed buffer.
    11015: {"title": "LQ-TEST long guide", "pages": [(4010, 0, 0, 0x0001)]},
}

COLOURS = {
    "blue": (40, 90, 200), "red": (200, 40, 40), "yellow": (230, 200, 30),
    "guide1": (60, 160, 80), "guide2": (0, 0, 0), "guide3": (150, 60, 170),
}

# ---------------------------------------------------------------------------
# Drawing helpers (pixels are (r, g, b) or (r, g, b, a) tuples, top row first).


def icon_colour(number):
    """A distinct, stable colour per icon number."""
    h = (number * 47) % 360
    c = 200
    x = int(c * (1 - abs((h / 60.0) % 2 - 1)))
    sector = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][h // 60]
    return tuple(v + 40 for v in sector)


def draw_icon_pixels(number, size):
    """A filled disc with a lighter core; 765 (the blink partner) is a ring."""
    r, g, b = icon_colour(number)
    pixels = []
    centre = (size - 1) / 2.0
    outer = size / 2.0 - 0.5
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - centre, y - centre)
            if d > outer:
                row.append((0, 0, 0, 0))
            elif number == 765 and d < outer - max(2, size // 8):
                row.append((0, 0, 0, 0))
            elif d < outer / 2.5:
                row.append((min(255, r + 60), min(255, g + 60), min(255, b + 60), 255))
            else:
                row.append((r, g, b, 255))
        pixels.append(row)
    return pixels


def draw_picture_pixels(width, height, colour):
    """A printer-like shape: body, paper slot, a stripe in the given colour."""
    body, paper, back = (90, 90, 90), (250, 250, 250), (255, 255, 255)
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            if height // 3 <= y < height - 6 and 4 <= x < width - 4:
                c = colour if y < height // 3 + 6 else body
            elif 6 <= y < height // 3 and width // 4 <= x < width - width // 4:
                c = paper
            else:
                c = back
            row.append(c)
        pixels.append(row)
    return pixels


def bmp_info(width, height, bits, palette):
    colours_used = len(palette) if bits <= 8 else 0
    stride = ((width * bits + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0,
                         stride * height, 2835, 2835, colours_used, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    return header + table, stride


def pack_rows(pixels, bits, palette):
    """Bottom-up rows of a DIB at 1, 4, 8 or 24 bits per pixel."""
    width = len(pixels[0])
    stride = ((width * bits + 31) // 32) * 4
    index = {c: i for i, c in enumerate(palette)}
    out = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        if bits == 24:
            for (r, g, b) in row:
                line += bytes((b, g, r))
        else:
            acc, nbits = 0, 0
            for c in row:
                acc = (acc << bits) | index[c]
                nbits += bits
                if nbits == 8:
                    line.append(acc)
                    acc, nbits = 0, 0
            if nbits:
                line.append(acc << (8 - nbits))
        line += b"\0" * (stride - len(line))
        out += line
    return bytes(out)


def quantise(pixels, bits):
    """Maps each colour to one of at most 2**bits palette entries."""
    palette = []
    mapped = []
    limit = 1 << bits
    for row in pixels:
        new_row = []
        for c in row:
            if c not in palette:
                if len(palette) < limit:
                    palette.append(c)
                else:  # nearest existing entry
                    c = min(palette, key=lambda p: sum((a - b) ** 2 for a, b in zip(p, c)))
            new_row.append(c)
        mapped.append(new_row)
    if bits == 8:  # a full 256-entry table exercises the palette path
        ramp = [(i, i, i) for i in range(256) if (i, i, i) not in palette]
        palette += ramp[:256 - len(palette)]
    return mapped, palette


def bmp_file(pixels, bits):
    height, width = len(pixels), len(pixels[0])
    palette = []
    if bits <= 8:
        pixels, palette = quantise(pixels, bits)
    info, _ = bmp_info(width, height, bits, palette)
    data = pack_rows(pixels, bits, palette)
    offset = 14 + len(info)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + info + data


def bmp_core_file(pixels, bits):
    """A bitmap with the 12-byte core header and a 3-byte colour table."""
    height, width = len(pixels), len(pixels[0])
    pixels, palette = quantise(pixels, bits)
    palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    header = struct.pack("<IHHHH", 12, width, height, 1, bits)
    table = b"".join(struct.pack("<BBB", b, g, r) for (r, g, b) in palette)
    data = pack_rows(pixels, bits, palette)
    offset = 14 + len(header) + len(table)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + header + table + data


def bmp_top_down_file(pixels):
    """A 24-bit bitmap whose rows run top first (negative height)."""
    height, width = len(pixels), len(pixels[0])
    stride = ((width * 24 + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0, stride * height, 2835, 2835, 0, 0)
    data = pack_rows(list(reversed(pixels)), 24, [])
    offset = 14 + len(header)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + header + data


def bmp_rows_missing_file():
    """A 75 x 60 picture whose header claims 600 rows."""
    data = bytearray(bmp_file(draw_picture_pixels(75, 60, COLOURS["red"]), 24))
    struct.pack_into("<i", data, 14 + 8, 600)
    return bytes(data)


def test_pictures():
    """Pictures for the picture control's own tests, each of a size of its own:
    530 has the 12-byte core header (40 x 30, 4 bits), 531 is a top-down
    bitmap (50 x 20, 24 bits), 532 claims 600 rows but holds the 60 of a
    75 x 60 picture (its rows run past the end of the resource)."""
    return {530: bmp_core_file(draw_picture_pixels(40, 30, COLOURS["blue"]), 4),
            531: bmp_top_down_file(draw_picture_pixels(50, 20, COLOURS["yellow"])),
            532: bmp_rows_missing_file()}


def ico_image(pixels):
    """One 32-bit icon image: header with doubled height, BGRA rows, AND mask."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(pixels):
        for (r, g, b, a) in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        line = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(xor) + bytes(mask)


# The icon sizes of 96, 120 and 144 DPI (small and standard icons), so that
# no DPI gets a stretched image.
ICON_SIZES = (16, 20, 24, 32, 40, 48)


def ico_file(number):
    images = [ico_image(draw_icon_pixels(number, s)) for s in ICON_SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(ICON_SIZES, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def wav_file(frequency, milliseconds, square=False):
    """8 kHz, 8-bit, mono PCM."""
    rate = 8000
    count = rate * milliseconds // 1000
    samples = bytearray()
    for i in range(count):
        phase = math.sin(2 * math.pi * frequency * i / rate)
        if square:
            phase = 1.0 if phase >= 0 else -1.0
        fade = min(1.0, i / 80.0, (count - i) / 80.0)  # no clicks at the ends
        samples.append(int(128 + 90 * phase * fade))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(samples)) + bytes(samples)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def guide_data(guide):
    """Page count, 8-byte page entries, the title with its zero byte."""
    out = struct.pack("<H", guide.get("count", len(guide["pages"])))
    for page in guide["pages"]:
        out += struct.pack("<HHHH", *page)
    return out + guide["title"].encode("ascii") + (b"\0" if guide.get("terminated", True) else b"")


def state_strip():
    """Bitmap 400: two 16 x 16 state images side by side (0 off, 1 on) on the
    mask colour 0x800000 (navy), which the image list makes transparent."""
    navy = (0, 0, 128)
    pixels = []
    for y in range(16):
        row = []
        for x in range(32):
            cx = x % 16
            inside = 3 <= cx <= 12 and 3 <= y <= 12
            edge = inside and (cx in (3, 12) or y in (3, 12))
            tick = x >= 16 and inside and (y == 12 - abs(cx - 6) or y == 11 - abs(cx - 6)) and 4 <= cx <= 11
            if edge:
                row.append((0, 0, 0))
            elif tick:
                row.append((0, 140, 0))
            elif inside:
                row.append((255, 255, 255))
            else:
                row.append(navy)
        pixels.append(row)
    return pixels


def preview(number):
    """Tray icon previews, 32 x 32: 501 to 503 show icons 700 to 702, 500 (the
    tray icon switched off) a grey disc."""
    if number == 500:
        pixels = [[(128, 128, 128, 255) if c[3] else c for c in row] for row in draw_icon_pixels(700, 32)]
    else:
        pixels = draw_icon_pixels(700 + (number - 501), 32)
    return [[(c[0], c[1], c[2]) if c[3] else (192, 192, 192) for c in row] for row in pixels]


# ---------------------------------------------------------------------------


def write(path, data):
    """Writes only when the content changed, so that the build stays quiet."""
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def rc_path(path):
    return os.path.abspath(path).replace("\\", "/")


def generate_assets(out_dir, files_dir):
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(files_dir, exist_ok=True)
    lines = ["/* Generated by gen_resources.py: icons, bitmaps, sounds and guides. */", ""]

    for n in ICONS:
        p = os.path.join(out_dir, "icon_%d.ico" % n)
        write(p, ico_file(n))
        lines.append('%d ICON "%s"' % (n, rc_path(p)))

    bitmaps = {400: bmp_file(state_strip(), 24)}
    for n in PREVIEWS:
        bitmaps[n] = bmp_file(preview(n), 24)
    for n, (bits, colour) in PICTURES.items():
        bitmaps[n] = bmp_file(draw_picture_pixels(75, 60, COLOURS[colour]), bits)
    bitmaps.update(test_pictures())
    for n in sorted(bitmaps):
        p = os.path.join(out_dir, "bitmap_%d.bmp" % n)
        write(p, bitmaps[n])
        lines.append('%d BITMAP "%s"' % (n, rc_path(p)))

    for i, n in enumerate(STATUS_SOUNDS):
        p = os.path.join(out_dir, "sound_%d.wav" % n)
        write(p, wav_file(440 + 60 * i, 150))
        lines.append('%d WAVE "%s"' % (n, rc_path(p)))
    p = os.path.join(out_dir, "sound_%d.wav" % BUZZER_SOUND)
    write(p, wav_file(2000, 200, square=True))
    # LQ_NO_BUZZER_SOUND builds a module without the buzzer sound.
    lines.append("#ifndef LQ_NO_BUZZER_SOUND")
    lines.append('%d WAVE "%s"' % (BUZZER_SOUND, rc_path(p)))
    lines.append("#endif")

    for n, guide in sorted(GUIDES.items()):
        p = os.path.join(out_dir, "guide_%d.bin" % n)
        write(p, guide_data(guide))
        lines.append('%d RCDATA "%s"' % (n, rc_path(p)))

    for name, colour in PICTURE_FILES.items():
        write(os.path.join(files_dir, name), bmp_file(draw_picture_pixels(80, 64, COLOURS[colour]), 8))

    write(os.path.join(out_dir, "lqtest_assets.rc"), ("\n".join(lines) + "\n").encode("ascii"))


def rc_string(text):
    return '"' + text.replace('"', '""') + '"'


def generate_timer(out_rc, value):
    """String 1340 alone; the including script sets the language."""
    lines = ["/* Generated by gen_resources.py: the default monitoring interval. */"]
    if value is not None:
        lines += ["STRINGTABLE", "BEGIN", "    1340 %s" % rc_string(value), "END"]
    os.makedirs(os.path.dirname(os.path.abspath(out_rc)), exist_ok=True)
    write(out_rc, ("\n".join(lines) + "\n").encode("ascii"))


def main(argv):
    if len(argv) == 4 and argv[1] == "assets":
        generate_assets(argv[2], argv[3])
        return 0
    if len(argv) in (3, 4) and argv[1] == "timer":
        value = None
        if len(argv) == 4:
            if not argv[3].startswith("--value="):
                print("unknown option: " + argv[3], file=sys.stderr)
                return 2
            value = argv[3][len("--value="):]
        generate_timer(argv[2], value)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
