#!/usr/bin/python3
"""Draws the app's icons from their geometry: a bar chart of three bars.

icons/tray.png          44 x 44 RGBA, opaque black bars on transparent ground
                        (the template image; drawn in the panel's colours by
                        hosts that recolour it)
icons/kestrove-tray-symbolic.svg
                        the same bars for StatusNotifier hosts: light bars
                        with a dark outline, so the icon reads on light and
                        dark panels alike; hosts that recolour symbolic icons
                        fill the bars with the panel's text colour
icons/icon.png          256 x 256 app icon (dark rounded square, light bars)
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "icons")

# (first column, last column, height) standing on row 39 of 44.
BARS = [(4, 11, 12), (16, 23, 24), (28, 35, 36)]
BASE_ROW = 39


def png(width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def in_bar(x, y):
    return any(a <= x <= b and BASE_ROW - h < y <= BASE_ROW for a, b, h in BARS)


def tray_pixel(x, y):
    return (0, 0, 0, 255) if in_bar(x, y) else (0, 0, 0, 0)


def app_icon_pixel(x, y):
    # 256 px: a rounded dark square with the bars scaled from the 44 px grid.
    r, size = 48, 256
    cx = min(max(x, r), size - 1 - r)
    cy = min(max(y, r), size - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    gx, gy = (x - 0) * 44 / size + 2.5, (y - 0) * 44 / size - 2.5
    if in_bar(int(gx), int(gy) + 1):
        return (246, 246, 247, 255)
    return (28, 28, 33, 255)


def svg():
    rects = "\n".join(
        f'  <rect x="{a}" y="{BASE_ROW - h + 1}" width="{b - a + 1}" height="{h}" rx="1"/>'
        for a, b, h in BARS)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="44" height="44" viewBox="0 0 44 44">
<g fill="#f6f6f7" stroke="#161619" stroke-width="2" stroke-linejoin="round">
{rects}
</g>
</svg>
"""


def main():
    os.makedirs(ICONS, exist_ok=True)
    with open(os.path.join(ICONS, "tray.png"), "wb") as f:
        f.write(png(44, 44, tray_pixel))
    with open(os.path.join(ICONS, "icon.png"), "wb") as f:
        f.write(png(256, 256, app_icon_pixel))
    with open(os.path.join(ICONS, "kestrove-tray-symbolic.svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
