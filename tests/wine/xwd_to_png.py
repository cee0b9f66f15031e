#!/usr/bin/env python3
"""xwd_to_png.py IN.xwd OUT.png [X Y W H]: a 24/32-bit TrueColor X window dump (xwd) as PNG, or a part of it."""
import struct
import sys
import zlib


def convert(data: bytes, crop=None) -> tuple[int, int, bytes]:
    header = struct.unpack(">25I", data[:100])
    header_size, _, _, _, width, height, _, byte_order = header[:8]
    bits_per_pixel, bytes_per_line = header[11], header[12]
    red_mask, green_mask, blue_mask = header[14:17]
    ncolors = header[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit(f"xwd_to_png: {bits_per_pixel} bits per pixel is not supported")
    step = bits_per_pixel // 8
    pixels = data[header_size + 12 * ncolors:]
    shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red_mask, green_mask, blue_mask)]
    left, top, right, bottom = 0, 0, width, height
    if crop:
        left, top = max(0, crop[0]), max(0, crop[1])
        right, bottom = min(width, crop[0] + crop[2]), min(height, crop[1] + crop[3])
    rows = bytearray()
    for y in range(top, bottom):
        rows.append(0)  # no filter
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        for x in range(left * step, right * step, step):
            value = int.from_bytes(line[x:x + step], "little" if byte_order == 0 else "big")
            rows.extend((value & mask) >> shift for mask, shift in shifts)
    return right - left, bottom - top, bytes(rows)


def png(width: int, height: int, rows: bytes) -> bytes:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as source:
        image = convert(source.read(), [int(v) for v in sys.argv[3:7]] if len(sys.argv) >= 7 else None)
    with open(sys.argv[2], "wb") as target:
        target.write(png(*image))
