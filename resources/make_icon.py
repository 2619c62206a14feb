#!/usr/bin/env python3
"""Draws the stub's program icon, a parcel with a downward arrow, and writes
resources/sfxicon.ico: one 32x32 and one 16x16 image, 4 bits per pixel with
the 16 classic colours and a transparency mask. Standard library only.
Usage: make_icon.py [OUTPUT]"""
import os
import struct
import sys

# The classic 16-colour palette; written out as B, G, R, reserved.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]  # (R, G, B) in index order
BLACK, DARK_YELLOW, YELLOW, GREEN, DARK_GREEN, WHITE = 0, 3, 11, 10, 2, 15
TRANSPARENT = None


def draw(size):
    """Returns rows (top first) of palette indices or TRANSPARENT."""
    s = size / 32.0
    pixels = [[TRANSPARENT] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                pixels[y][x] = colour

    # The parcel: a box outlined in black with a band across it.
    rect(4, 14, 28, 30, BLACK)
    rect(5, 15, 27, 29, YELLOW)
    rect(5, 15, 27, 17, DARK_YELLOW)
    rect(14, 15, 18, 29, DARK_YELLOW)
    # The arrow into it: a shaft and a head that narrows row by row.
    rect(13, 1, 19, 9, DARK_GREEN)
    rect(14, 1, 18, 9, GREEN)
    for row in range(7):
        y = 8 + row
        left, right = 8 + row, 24 - row
        rect(left, y, right, y + 1, DARK_GREEN)
        if right - left > 2:
            rect(left + 1, y, right - 1, y + 1, GREEN)
    # A highlight on the parcel's top edge.
    rect(6, 18, 13, 19, WHITE)
    return pixels


def image(size):
    """One icon image: BITMAPINFOHEADER, palette, XOR bits, AND mask."""
    pixels = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor_rows, and_rows = [], []
    for row in reversed(pixels):  # bitmaps are stored bottom row first
        nibbles = [0 if p is TRANSPARENT else p for p in row]
        packed = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows.append(packed.ljust((len(packed) + 3) // 4 * 4, b"\0"))
        bits = 0
        mask = bytearray()
        for i, p in enumerate(row):
            bits = (bits << 1) | (1 if p is TRANSPARENT else 0)
            if i % 8 == 7:
                mask.append(bits)
                bits = 0
        and_rows.append(bytes(mask).ljust((len(mask) + 3) // 4 * 4, b"\0"))
    return header + palette + b"".join(xor_rows) + b"".join(and_rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sfxicon.ico")
    images = [image(32), image(16)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip((32, 16), images):
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(output, "wb") as f:
        f.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
