#!/usr/bin/python3
"""Regenerates every picture in assets/ from scratch, byte for byte the same on each run.

Needs Pillow, which the build does not: on Debian, `apt-get install -y python3-pil` and run
it with the system interpreter (/usr/bin/python3 assets/make_assets.py). Only needed to
change the pictures; the build compiles the committed files in as Qt resources.

Pictures written:
  about.jpg                    486 x 292 background of the About window (baseline JPEG, q85)
  about_icon.png               64 x 64 icon of the About window (motif in the top 56 rows,
                               since the window shows the icon in a 65 x 57 frame)
  qrv-editor.png               256 x 256 program icon
  icons/qrv-editor-<N>.png     the program icon at 16, 32, 48, 64 and 128 pixels
  buttons/<name>.png           16 x 16 glyphs of the window's picture buttons, each with a
  buttons/<name>_disabled.png  greyed copy for the disabled state

Shapes are drawn several times larger and scaled down with an area filter, which gives
smooth edges; outlines on whole pixels stay sharp.
"""

import math
import os

from PIL import Image, ImageChops, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))


def Lerp(a, b, t):
    return a + (b - a) * t


def LerpColour(c0, c1, t):
    return tuple(int(round(Lerp(a, b, t))) for a, b in zip(c0, c1))


def SmoothStep(t):
    t = min(max(t, 0.0), 1.0)
    return t * t * (3.0 - 2.0 * t)


def Downsample(image, size):
    # Pillow averages RGBA with premultiplied alpha, so transparent edges keep their colour.
    return image.resize(size, Image.Resampling.BOX)


# ---------------------------------------------------------------------------------------------
# Background artwork of the About window.

ABOUT_SIZE = (486, 292)
ABOUT_SCALE = 3  # supersampling of the curves


def AboutBackground():
    width, height = ABOUT_SIZE
    top_left = (247, 249, 252)
    bottom_right = (190, 210, 231)

    # Soft diagonal gradient, near white where the labels sit (top left), pale steel blue
    # towards the bottom right.
    base = Image.new("RGB", ABOUT_SIZE)
    pixels = []
    for y in range(height):
        for x in range(width):
            t = SmoothStep(0.30 * x / width + 0.85 * y / height - 0.15)
            pixels.append(LerpColour(top_left, bottom_right, t))
    base.putdata(pixels)

    # A faint cool glow behind the upper right, where nothing is written.
    glow = Image.new("L", ABOUT_SIZE, 0)
    ImageDraw.Draw(glow).ellipse((300, -90, 560, 170), fill=70)
    glow = glow.filter(ImageFilter.GaussianBlur(45))
    base = Image.composite(Image.new("RGB", ABOUT_SIZE, (214, 230, 246)), base, glow)

    # Curves are drawn on a larger transparent layer and scaled down onto the gradient.
    s = ABOUT_SCALE
    layer = Image.new("RGBA", (width * s, height * s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)

    # Rings spreading from a point beyond the right edge, like sound leaving a speaker;
    # they fade out before they reach the text on the left.
    cx, cy = 560, 96
    for i, radius in enumerate(range(70, 330, 26)):
        alpha = int(120 * (1.0 - i / 10.0))
        box = [(cx - radius) * s, (cy - radius) * s, (cx + radius) * s, (cy + radius) * s]
        draw.arc(box, 128, 232, fill=(255, 255, 255, alpha), width=int(1.4 * s))

    # Sound waves along the bottom band, growing from left to right.
    waves = [
        # centre y, amplitude, wavelength, phase, colour, width
        (226, 17.0, 118.0, 0.0, (255, 255, 255, 210), 2.2),
        (230, 13.0, 84.0, 1.3, (74, 128, 196, 150), 1.4),
        (224, 21.0, 150.0, 2.4, (52, 150, 170, 120), 1.2),
        (233, 9.0, 61.0, 4.1, (120, 160, 214, 140), 1.0),
        (228, 26.0, 203.0, 5.2, (255, 255, 255, 140), 1.0),
    ]
    for centre, amplitude, wavelength, phase, colour, line_width in waves:
        points = []
        for step in range(0, width * 4 + 1):
            x = step / 4.0
            envelope = 0.25 + 0.75 * SmoothStep(x / width * 1.3)
            y = centre + amplitude * envelope * math.sin(2.0 * math.pi * x / wavelength + phase)
            points.append((x * s, y * s))
        draw.line(points, fill=colour, width=max(1, int(round(line_width * s))), joint="curve")

    # A row of thin level bars under the waves, like a meter, fading to the left.
    for i in range(40):
        x = 30 + i * 11
        level = 0.5 + 0.5 * math.sin(i * 0.7) * math.cos(i * 0.23)
        bar = 6 + int(18 * level)
        alpha = int(25 + 60 * i / 40)
        draw.rectangle(
            [x * s, (292 - bar) * s, (x + 6) * s, 292 * s], fill=(255, 255, 255, alpha)
        )

    layer = Downsample(layer, ABOUT_SIZE)
    result = base.convert("RGBA")
    result.alpha_composite(layer)
    return result.convert("RGB")


# ---------------------------------------------------------------------------------------------
# Program icon: a blue rounded tile with a white speaker sending out sound waves.

TILE_TOP = (96, 164, 236)
TILE_BOTTOM = (28, 80, 158)
TILE_EDGE = (18, 56, 116, 255)


def VerticalGradient(size, top, bottom):
    width, height = size
    strip = Image.new("RGB", (1, height))
    strip.putdata([LerpColour(top, bottom, y / max(1, height - 1)) for y in range(height)])
    return strip.resize(size, Image.Resampling.NEAREST)


def SpeakerIcon(size, scale=8):
    """The motif drawn into a square of `size` pixels (transparent around the tile)."""
    n = size * scale

    def P(u):
        return u * n

    # Small sizes get a tighter margin, a thicker edge and fewer, bolder waves.
    margin = 0.02 if size <= 16 else 0.05
    radius = 0.18 if size <= 32 else 0.2
    box = [P(margin), P(margin), P(1 - margin), P(1 - margin)]

    mask = Image.new("L", (n, n), 0)
    ImageDraw.Draw(mask).rounded_rectangle(box, radius=P(radius), fill=255)
    tile = VerticalGradient((n, n), TILE_TOP, TILE_BOTTOM).convert("RGBA")
    icon = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    icon.paste(tile, (0, 0), mask)

    draw = ImageDraw.Draw(icon)
    # Gloss over the upper half of the tile.
    gloss = Image.new("L", (n, n), 0)
    ImageDraw.Draw(gloss).ellipse([P(-0.2), P(-0.55), P(1.2), P(0.48)], fill=46)
    gloss = ImageChops.multiply(gloss, mask)
    icon = Image.composite(Image.new("RGBA", (n, n), (255, 255, 255, 255)), icon, gloss)
    draw = ImageDraw.Draw(icon)
    edge = max(scale, int(P(0.018)))
    draw.rounded_rectangle(box, radius=P(radius), outline=TILE_EDGE, width=edge)

    white = (255, 255, 255, 255)
    if size <= 16:
        draw.rectangle([P(0.19), P(0.38), P(0.34), P(0.62)], fill=white)
        draw.polygon([(P(0.30), P(0.38)), (P(0.52), P(0.18)), (P(0.52), P(0.82)),
                      (P(0.30), P(0.62))], fill=white)
        arcs = [(0.22, 0.13)]
    else:
        draw.rectangle([P(0.20), P(0.40), P(0.33), P(0.60)], fill=white)
        draw.polygon([(P(0.31), P(0.40)), (P(0.50), P(0.24)), (P(0.50), P(0.76)),
                      (P(0.31), P(0.60))], fill=white)
        arcs = [(0.12, 0.062), (0.22, 0.062), (0.32, 0.062)]
    cx, cy = 0.50, 0.50
    for i, (r, w) in enumerate(arcs):
        colour = white if i < len(arcs) - 1 or size <= 16 else (190, 232, 255, 255)
        draw.arc([P(cx - r), P(cy - r), P(cx + r), P(cy + r)], -48, 48, fill=colour,
                 width=int(P(w)))
    return Downsample(icon, (size, size))


def AboutIcon():
    # The window shows this picture clipped to 65 x 57, so the tile sits in the top 56 rows.
    canvas = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    canvas.alpha_composite(SpeakerIcon(56), (4, 0))
    return canvas


# ---------------------------------------------------------------------------------------------
# 16 x 16 button glyphs, drawn on a 128 x 128 grid (8 units per pixel).

G = 8
GLYPH = 16 * G

INK = (40, 40, 48, 255)
GREEN = (46, 150, 60, 255)
GREEN_DARK = (24, 96, 34, 255)
BLUE = (44, 110, 200, 255)
BLUE_DARK = (22, 64, 130, 255)
ARROW = (30, 128, 48, 255)
RED = (214, 40, 40, 255)
RED_DARK = (140, 18, 18, 255)
TRAY = (190, 140, 70, 255)
TRAY_DARK = (118, 80, 30, 255)


def Px(x, y):
    return (x * G, y * G)


def Rect(draw, x0, y0, x1, y1, fill):
    """Fills whole pixels x0..x1-1, y0..y1-1 (grid units: pixels)."""
    draw.rectangle([x0 * G, y0 * G, x1 * G - 1, y1 * G - 1], fill=fill)


def Poly(draw, points, fill):
    draw.polygon([Px(x, y) for x, y in points], fill=fill)


def Glyph(paint):
    image = Image.new("RGBA", (GLYPH, GLYPH), (0, 0, 0, 0))
    paint(ImageDraw.Draw(image))
    return Downsample(image, (16, 16))


def PaintAnalyze(draw):
    # Magnifier: a lens with a light glass and a dark handle to the lower right.
    draw.ellipse([1 * G, 1 * G, 11 * G, 11 * G], fill=INK)
    draw.ellipse([2.5 * G, 2.5 * G, 9.5 * G, 9.5 * G], fill=(196, 226, 250, 255))
    draw.ellipse([3.5 * G, 3.2 * G, 6 * G, 5.4 * G], fill=(255, 255, 255, 255))
    draw.line([Px(9.6, 9.6), Px(14.2, 14.2)], fill=(96, 64, 36, 255), width=int(2.8 * G))


def PaintTray(draw):
    # An open box at the bottom that things leave.
    Rect(draw, 1, 9, 15, 15, TRAY_DARK)
    Rect(draw, 2, 10, 14, 14, TRAY)
    Rect(draw, 5, 9, 11, 11, (0, 0, 0, 0))  # opening in the lid
    Rect(draw, 5, 11, 11, 12, TRAY_DARK)


def UpArrow(draw, x, fill, top, bottom, half_head):
    # Solid arrow pointing up: a 2-pixel shaft centred on the column boundary x.
    Rect(draw, x - 1, top + half_head, x + 1, bottom, fill)
    Poly(draw, [(x, top), (x + half_head, top + half_head), (x - half_head, top + half_head)],
         fill)


def PaintExtractSelected(draw):
    PaintTray(draw)
    UpArrow(draw, 8, ARROW, top=0, bottom=11, half_head=4)


def PaintExtractAll(draw):
    PaintTray(draw)
    UpArrow(draw, 5, ARROW, top=0, bottom=11, half_head=3)
    UpArrow(draw, 11, ARROW, top=0, bottom=11, half_head=3)


def PaintDelete(draw):
    # Red cross with a darker rim.
    for colour, width in ((RED_DARK, 4.2), (RED, 2.6)):
        draw.line([Px(3, 3), Px(13, 13)], fill=colour, width=int(width * G))
        draw.line([Px(13, 3), Px(3, 13)], fill=colour, width=int(width * G))


def PaintReplace(draw):
    # Two arrows passing each other: blue to the right above, green to the left below.
    Rect(draw, 1, 4, 10, 6, BLUE_DARK)
    Poly(draw, [(9, 1), (15, 5), (9, 9)], BLUE_DARK)
    Poly(draw, [(10, 2.7), (13.2, 5), (10, 7.3)], BLUE)
    Rect(draw, 6, 10, 15, 12, GREEN_DARK)
    Poly(draw, [(7, 7), (1, 11), (7, 15)], GREEN_DARK)
    Poly(draw, [(6, 8.7), (2.8, 11), (6, 13.3)], GREEN)


def PaintAppend(draw):
    # Green plus sign with a darker rim.
    Rect(draw, 6, 1, 10, 15, GREEN_DARK)
    Rect(draw, 1, 6, 15, 10, GREEN_DARK)
    Rect(draw, 7, 2, 9, 14, GREEN)
    Rect(draw, 2, 7, 14, 9, GREEN)


BUTTONS = {
    "analyze": PaintAnalyze,
    "extract_selected": PaintExtractSelected,
    "extract_all": PaintExtractAll,
    "delete": PaintDelete,
    "replace": PaintReplace,
    "append": PaintAppend,
}


def Disabled(image):
    """Grey copy: luminance squeezed into a light grey range, slightly faded."""
    out = Image.new("RGBA", image.size)
    data = []
    for r, g, b, a in image.getdata():
        grey = int(round(0.299 * r + 0.587 * g + 0.114 * b))
        level = 112 + grey * 100 // 255
        data.append((level, level, level, a * 3 // 4))
    out.putdata(data)
    return out


# ---------------------------------------------------------------------------------------------


def SavePng(image, *parts):
    path = os.path.join(HERE, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, "PNG", optimize=True)
    return path


def Main():
    written = []
    about = AboutBackground()
    path = os.path.join(HERE, "about.jpg")
    about.save(path, "JPEG", quality=85, optimize=True, progressive=False, subsampling="4:2:0")
    written.append(path)

    written.append(SavePng(AboutIcon(), "about_icon.png"))
    written.append(SavePng(SpeakerIcon(256, scale=4), "qrv-editor.png"))
    for size in (16, 32, 48, 64, 128):
        written.append(SavePng(SpeakerIcon(size), "icons", "qrv-editor-%d.png" % size))

    for name, paint in BUTTONS.items():
        glyph = Glyph(paint)
        written.append(SavePng(glyph, "buttons", name + ".png"))
        written.append(SavePng(Disabled(glyph), "buttons", name + "_disabled.png"))

    for path in written:
        print(os.path.relpath(path, HERE), os.path.getsize(path), "bytes")


if __name__ == "__main__":
    Main()
