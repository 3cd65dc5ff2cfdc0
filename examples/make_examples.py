#!/usr/bin/env python3
"""Writes the example pictures beside this script: sunset.bmp (24-bit) and tiles.bmp (8-bit)."""
import math
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def bmp(width, height, bits, rows_top_first, palette=()):
    """An uncompressed BMP with a 40-byte info header; rows are stored bottom-up."""
    table = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 0) for c in palette)
    stored = b""
    for row in reversed(rows_top_first):
        if bits == 24:
            data = b"".join(struct.pack("<BBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16) for c in row)
        else:
            data = bytes(row)
        stored += data + b"\0" * (-len(data) % 4)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(stored), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(stored), 2835, 2835,
                       len(palette), 0)
    return header + info + table + stored


def sunset(width=48, height=24):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            # A sky from deep blue to orange, and a sun in the lower middle.
            t = y / (height - 1)
            r, g, b = int(40 + 215 * t), int(30 + 110 * t * t), int(120 - 90 * t)
            if math.hypot(x - width / 2, (y - height * 0.75) * 2) < height / 4:
                r, g, b = 255, 220, 60
            row.append((r << 16) | (g << 8) | b)
        rows.append(row)
    return bmp(width, height, 24, rows)


def tiles(width=32, height=16):
    palette = [0xFFFFFF, 0xE63946, 0x2A9D8F, 0xE9C46A, 0x264653, 0xF4A261, 0x8338EC, 0x06D6A0]
    rows = [[((x // 4) + (y // 4)) % len(palette) for x in range(width)] for y in range(height)]
    return bmp(width, height, 8, rows, palette)


if __name__ == "__main__":
    (HERE / "sunset.bmp").write_bytes(sunset())
    (HERE / "tiles.bmp").write_bytes(tiles())
