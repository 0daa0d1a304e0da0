#!/usr/bin/python3
"""Draws the app's icons from their geometry: a bar chart of three bars.

icons/tray.png          44 x 44 RGBA, opaque black bars on transparent ground
                        (the template image; drawn in the panel's colours by
                        hosts that recolour it)
icons/kestrove-tray-symbolic.svg
                        the same bars for StatusNotifier hosts, on a 22 px
                        grid (crisp at 22 and 44 px), drawn in the panel's
                        text colour by every host that recolours: GTK hosts
                        by the -symbolic name (they fill shapes with the
                        panel's foreground), KDE Plasma and LXQt by the
                        "current-color-scheme" stylesheet (shapes of class
                        ColorScheme-Text filled with currentColor); a host
                        that recolours nothing draws them in Breeze's dark
                        text colour
icons/kestrove-tray-attention-symbolic.svg
                        the same bars with an orange dot at the top left: the
                        icon while something waits for the user (collector
                        not reachable, services to connect); the dot has the
                        "warning" class, so GTK hosts paint it in the theme's
                        warning colour (#f57900 in Adwaita), and no colour
                        scheme class, so KDE keeps it orange
icons/kestrove-tray-symbolic-16.svg, icons/kestrove-tray-attention-symbolic-16.svg
                        the same two icons redrawn on a 16 px grid, for the
                        hosts that draw tray icons at 16 px (GNOME Shell's
                        AppIndicator extension: 16 px, and 32 at 2x), where
                        the 22 px grid's edges would fall between pixels
icons/icon.png          256 x 256 app icon (dark rounded square, light bars)

With --preview DIR it also renders both tray icons at panel sizes over a dark
and a light panel, as drawn and as recolouring hosts paint them, into
DIR/tray-preview.png (needs python3-gi with GdkPixbuf's SVG loader).
"""
import math
import os
import struct
import sys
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


# The app icon's bars: the 44 px grid's bars (columns 4-35, rows 4-39, so
# centred on column 20 and row 22) at 4.5 px a cell, centred in the square.
# Every bar edge then lands on a whole pixel, and the bars keep clear of the
# rounded corners (56 px from the sides, 47 px from the top and bottom).
APP_ICON_CELL = 4.5
APP_ICON_CENTRE = (20, 22)


def app_icon_pixel(x, y):
    # 256 px: a rounded dark square with the bars scaled from the 44 px grid.
    r, size = 48, 256
    cx = min(max(x, r), size - 1 - r)
    cy = min(max(y, r), size - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    gx = (x + 0.5 - size / 2) / APP_ICON_CELL + APP_ICON_CENTRE[0]
    gy = (y + 0.5 - size / 2) / APP_ICON_CELL + APP_ICON_CENTRE[1]
    if in_bar(math.floor(gx), math.floor(gy)):
        return (246, 246, 247, 255)
    return (28, 28, 33, 255)


# The tray icons' grid: the bars of the 44 px grid at half size, so that
# every edge falls on a whole pixel at 22 px (KDE's and most panels' size)
# and at 44 px (the same panels at 2x).
SVG_GRID = 22
# The attention dot: centre and radius on that grid, clear of the bars (the
# first bar's top is row 14, the second's column 8).
DOT = (4.5, 5, 3.75)
WARNING = "#f57900"
# What a host that recolours nothing draws the bars in (Breeze's text colour).
DEFAULT_TEXT = "#232629"


# The same bars on a 16 px grid, each as (x, y, width, height): 3 px wide,
# 2 px apart, 4, 8 and 12 px tall, standing on row 14.
SMALL_GRID = 16
SMALL_BARS = [(1, 10, 3, 4), (6, 6, 3, 8), (11, 2, 3, 12)]
# Clear of the bars there too (the first bar's top is row 10, the second's
# column 6).
SMALL_DOT = (3, 3.5, 2.75)


def svg(attention=False, grid=SVG_GRID):
    if grid == SMALL_GRID:
        bars, (x, y, r) = SMALL_BARS, SMALL_DOT
    else:
        bars = [(a // 2, (BASE_ROW - h + 1) // 2, (b - a + 1) // 2, h // 2) for a, b, h in BARS]
        x, y, r = DOT
    rects = "\n".join(
        f'  <rect class="ColorScheme-Text" style="fill:currentColor" x="{bx}" y="{by}" '
        f'width="{width}" height="{height}"/>'
        for bx, by, width, height in bars)
    dot = ""
    if attention:
        dot = f'<circle class="warning" style="fill:{WARNING}" cx="{x}" cy="{y}" r="{r}"/>\n'
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{grid}" height="{grid}" viewBox="0 0 {grid} {grid}">
<style id="current-color-scheme" type="text/css">.ColorScheme-Text {{ color:{DEFAULT_TEXT}; }}</style>
{rects}
{dot}</svg>
"""


def preview(folder):
    """Both tray icons over dark and light panels, at 22, 24 and 44 px: the
    left half as drawn, the right half recoloured to the panel's text
    colour as KDE and LXQt do (GTK hosts fill the same shapes likewise)."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf

    panels = [((0x24, 0x24, 0x24), "#ffffff"), ((0xf6, 0xf5, 0xf4), "#2e3436")]
    sizes = [22, 24, 44]
    icons = [svg(False), svg(True)]
    cell = 52
    columns = len(sizes) * len(icons) * 2
    sheet = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, columns * cell, len(panels) * cell)
    for row, (background, text_colour) in enumerate(panels):
        r, g, b = background
        band = sheet.new_subpixbuf(0, row * cell, columns * cell, cell)
        band.fill((r << 24) | (g << 16) | (b << 8) | 0xFF)
        column = 0
        for recolour in (False, True):
            for source in icons:
                if recolour:
                    # KDE's and LXQt's rule: the stylesheet's text colour.
                    source = source.replace(f"color:{DEFAULT_TEXT};", f"color:{text_colour};", 1)
                for size in sizes:
                    loader = GdkPixbuf.PixbufLoader.new_with_type("svg")
                    loader.set_size(size, size)
                    loader.write(source.encode())
                    loader.close()
                    image = loader.get_pixbuf()
                    x, y = column * cell + (cell - size) // 2, row * cell + (cell - size) // 2
                    image.composite(sheet, x, y, size, size, x, y, 1, 1, GdkPixbuf.InterpType.BILINEAR, 255)
                    column += 1
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "tray-preview.png")
    sheet.savev(path, "png", [], [])
    return path


def main():
    os.makedirs(ICONS, exist_ok=True)
    with open(os.path.join(ICONS, "tray.png"), "wb") as f:
        f.write(png(44, 44, tray_pixel))
    with open(os.path.join(ICONS, "icon.png"), "wb") as f:
        f.write(png(256, 256, app_icon_pixel))
    with open(os.path.join(ICONS, "kestrove-tray-symbolic.svg"), "w") as f:
        f.write(svg())
    with open(os.path.join(ICONS, "kestrove-tray-attention-symbolic.svg"), "w") as f:
        f.write(svg(attention=True))
    with open(os.path.join(ICONS, "kestrove-tray-symbolic-16.svg"), "w") as f:
        f.write(svg(grid=SMALL_GRID))
    with open(os.path.join(ICONS, "kestrove-tray-attention-symbolic-16.svg"), "w") as f:
        f.write(svg(attention=True, grid=SMALL_GRID))
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        print(preview(sys.argv[2]))


if __name__ == "__main__":
    main()
