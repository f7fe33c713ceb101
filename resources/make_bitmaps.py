#!/usr/bin/env python3
# Draws the generic editor's three bitmaps (value bar 136, row 138, dragged row 137) as .bmp
# files beside this script; run it again after changing a colour or a mark.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

WIDTH, HEIGHT = 240, 20
TRACK_LEFT, TRACK_RIGHT, TRACK_TOP, TRACK_BOTTOM = 20, 219, 12, 17  # inclusive
BAR_WIDTH, BAR_HEIGHT = 200, 6

SLATE = (62, 67, 88)
DEEP_BLUE = (28, 43, 105)
MID_BLUE = (45, 55, 96)
MINT = (220, 241, 234)
CREAM = (249, 244, 211)
DARK_GREEN = (51, 98, 52)
GREEN = (0, 133, 0)

# The tick positions along the track: its ends and every quarter of the range.
TICKS = [TRACK_LEFT + 50 * k for k in range(4)] + [TRACK_RIGHT]


def file_header(pixel_offset, total):
    return b"BM" + struct.pack("<IHHI", total, 0, 0, pixel_offset)


def info_header(width, height, bits, colours):
    row = ((width * bits + 31) // 32) * 4
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, row * height, 2835, 2835,
                       colours, colours)


def write_24bit(path, pixels):
    height, width = len(pixels), len(pixels[0])
    row_bytes = ((width * 24 + 31) // 32) * 4
    body = bytearray()
    for y in reversed(range(height)):  # bottom-up rows
        row = bytearray()
        for r, g, b in pixels[y]:
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        body += row
    head = info_header(width, height, 24, 0)
    offset = 14 + len(head)
    with open(path, "wb") as f:
        f.write(file_header(offset, offset + len(body)) + head + body)


def write_4bit(path, pixels):
    height, width = len(pixels), len(pixels[0])
    palette = []
    for row in pixels:
        for c in row:
            if c not in palette:
                palette.append(c)
    assert len(palette) <= 16
    palette += [(0, 0, 0)] * (16 - len(palette))
    row_bytes = ((width * 4 + 31) // 32) * 4
    body = bytearray()
    for y in reversed(range(height)):
        indices = [palette.index(c) for c in pixels[y]]
        row = bytearray()
        for x in range(0, width, 2):
            high = indices[x]
            low = indices[x + 1] if x + 1 < width else 0
            row.append((high << 4) | low)
        row += bytes(row_bytes - len(row))
        body += row
    head = info_header(width, height, 4, 16)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + len(head) + len(table)
    with open(path, "wb") as f:
        f.write(file_header(offset, offset + len(body)) + head + table + body)


def bar():
    pixels = [[SLATE] * BAR_WIDTH for _ in range(BAR_HEIGHT)]
    # Marks on the top and bottom pixel rows at the same places as the track's ticks, each a
    # deep centre with a softer pixel on either side.
    for tick in TICKS:
        x = tick - TRACK_LEFT
        for y in (0, BAR_HEIGHT - 1):
            pixels[y][x] = DEEP_BLUE
            for side in (x - 1, x + 1):
                if 0 <= side < BAR_WIDTH:
                    pixels[y][side] = MID_BLUE
    return pixels


def row(face, line, mark):
    pixels = [[face] * WIDTH for _ in range(HEIGHT)]
    for x in range(WIDTH):
        pixels[0][x] = pixels[HEIGHT - 1][x] = line
    for y in range(HEIGHT):
        pixels[y][0] = pixels[y][WIDTH - 1] = line
    for x in range(TRACK_LEFT, TRACK_RIGHT + 1):
        pixels[TRACK_TOP][x] = pixels[TRACK_BOTTOM][x] = line
    for y in range(TRACK_TOP, TRACK_BOTTOM + 1):
        pixels[y][TRACK_LEFT] = pixels[y][TRACK_RIGHT] = line
    for tick in TICKS:
        pixels[TRACK_TOP][tick] = pixels[TRACK_BOTTOM][tick] = mark
    return pixels


def main():
    write_24bit(os.path.join(HERE, "bitmap136_bar.bmp"), bar())
    write_4bit(os.path.join(HERE, "bitmap138_row.bmp"), row(MINT, SLATE, DEEP_BLUE))
    write_4bit(os.path.join(HERE, "bitmap137_dragrow.bmp"), row(CREAM, DARK_GREEN, GREEN))


if __name__ == "__main__":
    main()
