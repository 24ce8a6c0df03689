#!/usr/bin/env python3
"""Writes data/demo/camera.png: what the phone camera sees in the demo, the printed heart panel
lying on a table, for the scripted tracker's camera background.

The panel is taken from the garment's data set (data/datasets/anatomy_heart.png) and placed
where the demo's tracking pose puts the heart target on a 1280x720 screen. Only the standard
library is used: the panel image is decoded and the result encoded with zlib by hand.

Run it again when the panel artwork or the demo's pose changes:
    python3 tools/demo/make_camera_still.py
"""
import math
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PANEL = ROOT / "data" / "datasets" / "anatomy_heart.png"
OUT = ROOT / "data" / "demo" / "camera.png"
WIDTH, HEIGHT = 1280, 720

# Where the demo's pose (0, -0.05, 0.5 in front of a 50 degree camera) puts the panel's
# 18 x 13.5 cm: one metre at half a metre is this many pixels.
PIXELS_PER_METRE = (HEIGHT / 2) / (0.5 * math.tan(math.radians(25)))
PANEL_W = round(0.18 * PIXELS_PER_METRE)
PANEL_H = round(0.135 * PIXELS_PER_METRE)
PANEL_X = WIDTH // 2 - PANEL_W // 2
PANEL_Y = HEIGHT // 2 + round(0.05 * PIXELS_PER_METRE) - PANEL_H // 2  # rows counted from the top


def read_png(path):
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                sys.exit(f"{path}: only 8-bit RGB or RGBA without interlacing is read here")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def write_png(path, width, height, pixel_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in pixel_rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(png)


def table(x, y):
    """A wooden table top: warm brown with a soft grain and light falling from the top left."""
    grain = 0.5 + 0.5 * math.sin(x * 0.021 + 9.0 * math.sin(y * 0.006) + 2.0 * math.sin(x * 0.0031))
    light = 1.05 - 0.35 * math.hypot(x / WIDTH - 0.35, y / HEIGHT - 0.2)
    base = (150 + 25 * grain, 105 + 18 * grain, 68 + 10 * grain)
    return tuple(max(0, min(255, round(c * light))) for c in base)


def main():
    pw, ph, panel = read_png(PANEL)
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            u, v = x - PANEL_X, y - PANEL_Y
            if 0 <= u < PANEL_W and 0 <= v < PANEL_H:
                r, g, b = panel[v * ph // PANEL_H][u * pw // PANEL_W]
                shade = 0.96  # printed paper under room light
                row += bytes((round(r * shade), round(g * shade), round(b * shade)))
                continue
            r, g, b = table(x, y)
            # The panel's shadow falls a little to the bottom right.
            du, dv = u - 6, v - 8
            if 0 <= du < PANEL_W and 0 <= dv < PANEL_H:
                r, g, b = round(r * 0.62), round(g * 0.62), round(b * 0.62)
            row += bytes((r, g, b))
        rows.append(row)
    write_png(OUT, WIDTH, HEIGHT, rows)
    print(f"wrote {OUT} ({PANEL_W}x{PANEL_H} panel at {PANEL_X},{PANEL_Y})")


if __name__ == "__main__":
    main()
