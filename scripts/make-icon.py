#!/usr/bin/env python3
"""Draws the Reelhaul icon: a film reel dropping into a tray, on a rounded teal square.

Writes resources/Reelhaul.ico (16-256 px), resources/icons/hicolor/<n>x<n>/apps/reelhaul.png and
resources/icons/hicolor/scalable/apps/reelhaul.svg. Standard library only; run it again after a change.
"""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
SIZES = [16, 24, 32, 48, 64, 128, 256]

# Shapes in a 0..1 square, tested per sample point; later shapes paint over earlier ones.
BG_TOP, BG_BOTTOM = (0x13, 0x7c, 0x8b), (0x0b, 0x4f, 0x6c)
REEL, HOLE, TRAY = (0xf5, 0xf7, 0xfa), None, (0xff, 0xc1, 0x07)


def rounded_square(x, y, r=0.18, m=0.04):
    lo, hi = m + r, 1 - m - r
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= r * r and m <= x <= 1 - m and m <= y <= 1 - m


def colour_at(x, y):
    """RGBA of one sample point."""
    if not rounded_square(x, y):
        return (0, 0, 0, 0)
    t = y
    rgb = tuple(int(a + (b - a) * t) for a, b in zip(BG_TOP, BG_BOTTOM))
    # The tray: a U shape near the bottom.
    if 0.22 <= x <= 0.78 and 0.70 <= y <= 0.82 and not (0.30 <= x <= 0.70 and y < 0.74):
        rgb = TRAY
    # The reel: a disc with a hub and five windows.
    cx, cy, rr = 0.5, 0.40, 0.26
    d = math.hypot(x - cx, y - cy)
    if d <= rr:
        rgb = REEL
        if d <= 0.045:
            rgb = tuple(int(a + (b - a) * t) for a, b in zip(BG_TOP, BG_BOTTOM))
        for k in range(5):
            a = -math.pi / 2 + k * 2 * math.pi / 5
            hx, hy = cx + 0.145 * math.cos(a), cy + 0.145 * math.sin(a)
            if math.hypot(x - hx, y - hy) <= 0.062:
                rgb = tuple(int(a2 + (b - a2) * t) for a2, b in zip(BG_TOP, BG_BOTTOM))
    return rgb + (255,)


def render(n, samples=4):
    rows = []
    for py in range(n):
        row = bytearray()
        for px in range(n):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = colour_at((px + (sx + 0.5) / samples) / n, (py + (sy + 0.5) / samples) / n)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (samples * samples)
            if acc[3]:
                row += bytes((int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(n, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for n, data in images:
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="256" height="256">
  <defs><linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#137c8b"/><stop offset="1" stop-color="#0b4f6c"/></linearGradient></defs>
  <rect x="4" y="4" width="92" height="92" rx="18" fill="url(#bg)"/>
  <path d="M22 70 H30 V74 H70 V70 H78 V82 H22 Z" fill="#ffc107"/>
  <circle cx="50" cy="40" r="26" fill="#f5f7fa"/>
  <circle cx="50" cy="40" r="4.5" fill="url(#bg)"/>
{holes}</svg>
"""


def main():
    images = []
    for n in SIZES:
        data = png(n, render(n))
        images.append((n, data))
        folder = os.path.join(ROOT, "icons", "hicolor", f"{n}x{n}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "reelhaul.png"), "wb") as out:
            out.write(data)
    with open(os.path.join(ROOT, "Reelhaul.ico"), "wb") as out:
        out.write(ico(images))
    holes = ""
    for k in range(5):
        a = -math.pi / 2 + k * 2 * math.pi / 5
        holes += f'  <circle cx="{50 + 14.5 * math.cos(a):.2f}" cy="{40 + 14.5 * math.sin(a):.2f}" r="6.2" fill="url(#bg)"/>\n'
    folder = os.path.join(ROOT, "icons", "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "reelhaul.svg"), "w") as out:
        out.write(SVG.format(holes=holes))


if __name__ == "__main__":
    main()
