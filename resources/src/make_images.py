#!/usr/bin/env python3
"""Writes the diary's page paper, decorations and menu bar buttons.

Run:  python3 resources/src/make_images.py [--out resources/images]

Everything is drawn from fixed seeds, so two runs give the same pixels.
Needs python3 with numpy, pycairo and Pillow (Debian: python3-numpy,
python3-cairo, python3-pil).
"""

import argparse
import math
import os
import zlib

import cairo
import numpy as np
from PIL import Image

# Page images are stretched over one page of the spread (tablet ~512x768 pt,
# phone ~195x800 pt, drawn at 2x), so they only need a moderate size and a
# texture fine enough to survive being squeezed in one direction.
PAGE_W = 800
PAGE_H = 1200


# ---------------------------------------------------------------- noise tools

def seed_for(name):
    # A stable seed per image, independent of the order images are made in.
    return zlib.crc32(name.encode("utf-8"))


def blur(a, sigma):
    """Gaussian blur through the FFT. Wraps around, which keeps tiles seamless."""
    if sigma <= 0:
        return a
    h, w = a.shape
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    kernel = np.exp(-2.0 * (math.pi * sigma) ** 2 * (fx * fx + fy * fy))
    return np.fft.irfft2(np.fft.rfft2(a) * kernel, s=a.shape)


def blur1(a, sigma):
    """1-D version of blur, also wrapping around."""
    f = np.fft.rfftfreq(a.shape[0])
    return np.fft.irfft(np.fft.rfft(a) * np.exp(-2.0 * (math.pi * sigma * f) ** 2), n=a.shape[0])


def normalised(a):
    a = a - a.mean()
    sd = a.std()
    return a / sd if sd > 0 else a


def noise(rng, h, w, sigma, sx=1.0, sy=1.0):
    """Unit-variance blurred white noise; sx/sy stretch it into streaks."""
    a = rng.standard_normal((h, w))
    if sx == sy:
        return normalised(blur(a, sigma))
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    kernel = np.exp(-2.0 * (math.pi * sigma) ** 2 * ((fx * sx) ** 2 + (fy * sy) ** 2))
    return normalised(np.fft.irfft2(np.fft.rfft2(a) * kernel, s=a.shape))


def surface_to_alpha(surface):
    """Alpha channel of an ARGB32 cairo surface as floats 0..1."""
    surface.flush()
    h, w = surface.get_height(), surface.get_width()
    buf = np.frombuffer(surface.get_data(), dtype=np.uint8)
    buf = buf.reshape(h, surface.get_stride() // 4, 4)[:, :w, :]
    return buf[:, :, 3].astype(np.float64) / 255.0


def surface_to_rgba(surface):
    """Straight (not premultiplied) RGBA floats 0..1 of an ARGB32 surface."""
    surface.flush()
    h, w = surface.get_height(), surface.get_width()
    buf = np.frombuffer(surface.get_data(), dtype=np.uint8)
    buf = buf.reshape(h, surface.get_stride() // 4, 4)[:, :w, :].astype(np.float64) / 255.0
    b, g, r, a = buf[:, :, 0], buf[:, :, 1], buf[:, :, 2], buf[:, :, 3]
    safe = np.where(a > 0, a, 1.0)
    rgb = np.stack([r / safe, g / safe, b / safe], axis=-1)
    return np.clip(np.concatenate([rgb, a[:, :, None]], axis=-1), 0.0, 1.0)


def fibres(rng, h, w, count, length=(8, 50), width=(0.5, 1.3), wrap=False):
    """Short, slightly bent fibres as a coverage map 0..1."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    cr = cairo.Context(surface)
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    offsets = [(0, 0)]
    if wrap:
        offsets = [(dx, dy) for dx in (-w, 0, w) for dy in (-h, 0, h)]
    for _ in range(count):
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        ln = rng.uniform(*length)
        ang = rng.uniform(0, math.pi)
        bend = rng.uniform(-0.6, 0.6)
        lw = rng.uniform(*width)
        alpha = rng.uniform(0.25, 1.0)
        dx, dy = math.cos(ang) * ln, math.sin(ang) * ln
        nx, ny = -dy * bend * 0.5, dx * bend * 0.5
        for ox, oy in offsets:
            cr.move_to(x + ox, y + oy)
            cr.curve_to(x + ox + dx / 3 + nx, y + oy + dy / 3 + ny,
                        x + ox + 2 * dx / 3 + nx, y + oy + 2 * dy / 3 + ny,
                        x + ox + dx, y + oy + dy)
        cr.set_source_rgba(0, 0, 0, alpha)
        cr.set_line_width(lw)
        cr.stroke()
    return surface_to_alpha(surface)


# ---------------------------------------------------------------- page paper

class Paper:
    """How one theme's paper looks. Colours are 0-255, amplitudes too."""

    def __init__(self, base, grain=3.0, mottle=4.0, fibre_light=6.0, fibre_dark=5.0,
                 gutter=0.16, crease=0.10, edge=0.06, deckle=0.10, tint=(1.0, 1.0, 1.0),
                 flat=False, band=None):
        self.base = np.array(base, dtype=np.float64)
        self.grain = grain
        self.mottle = mottle
        self.fibre_light = fibre_light
        self.fibre_dark = fibre_dark
        self.gutter = gutter      # broad shadow towards the spine
        self.crease = crease      # narrow, darker fold right at the spine
        self.edge = edge          # darker outer edges
        self.deckle = deckle      # slightly worn, uneven outer edge
        self.tint = np.array(tint, dtype=np.float64)  # colour of the texture's variation
        self.flat = flat
        self.band = band          # (colour, height fraction) of a heading band


def paper_texture(rng, h, w, p):
    """Scalar texture around 0, in 0-255 units."""
    t = np.zeros((h, w))
    if p.grain:
        t += p.grain * (0.7 * noise(rng, h, w, 0.6) + 0.5 * noise(rng, h, w, 1.6))
    if p.mottle:
        # Cloudy density changes of the pulp: a broad and a medium scale.
        t += p.mottle * (0.8 * noise(rng, h, w, 60) + 0.45 * noise(rng, h, w, 14))
    if p.fibre_light:
        t += p.fibre_light * blur(fibres(rng, h, w, 900), 0.45)
    if p.fibre_dark:
        t -= p.fibre_dark * blur(fibres(rng, h, w, 700, length=(6, 36), width=(0.4, 0.9)), 0.4)
    # Sparse dark specks of different sizes: bits of bark and dust pressed
    # into the sheet.
    if p.fibre_dark:
        specks = np.zeros((h, w))
        for size, chance in ((0.5, 0.99992), (0.9, 0.99997), (1.4, 0.999992)):
            dots = (rng.random((h, w)) > chance).astype(np.float64)
            specks += np.minimum(blur(dots, size) * (2 * math.pi * size * size) * 0.9, 1.0)
        t -= p.fibre_dark * 3.0 * specks
    return t


def page_shading(rng, h, w, p, left):
    """Multiplier 0..1: gutter shadow, darker outer edge, faint deckle."""
    x = np.arange(w, dtype=np.float64) + 0.5
    # Distance from the spine, as a fraction of the page width.
    d = (w - x) / w if left else x / w
    gut = 1.0 - p.gutter * np.exp(-d / 0.10) - p.crease * np.exp(-d / 0.012)
    # Outer edge: the far side from the spine.
    o = 1.0 - d
    outer = 1.0 - p.edge * np.exp(-o / 0.025)
    yy = np.arange(h, dtype=np.float64) + 0.5
    vertical = 1.0 - 0.6 * p.edge * (np.exp(-yy / (0.018 * h)) + np.exp(-(h - yy) / (0.018 * h)))
    shade = np.outer(vertical, gut * outer)
    if p.deckle:
        # A ragged darker rim a few pixels wide along the outer edge.
        rag = 3.0 + 2.2 * normalised(blur1(rng.standard_normal(h), 6.0)) \
            + 0.8 * normalised(blur1(rng.standard_normal(h), 1.2))
        rag = np.clip(rag, 0.8, 7.0)
        dist_px = (x if left else (w - x))[None, :]
        rim = 1.0 / (1.0 + np.exp(np.minimum((dist_px - rag[:, None]) / 0.9, 50.0)))
        shade *= 1.0 - p.deckle * rim
        rimv = 1.0 / (1.0 + np.exp(np.minimum((np.minimum(yy, h - yy)[:, None] - 2.0) / 0.8, 50.0)))
        shade *= 1.0 - 0.5 * p.deckle * rimv
    return shade


def make_page(name, p, left, w=PAGE_W, h=PAGE_H):
    rng = np.random.default_rng(seed_for(name))
    if p.flat:
        return np.broadcast_to(p.base, (h, w, 3)).copy()
    t = paper_texture(rng, h, w, p)
    rgb = p.base[None, None, :] + t[:, :, None] * p.tint[None, None, :]
    if p.band is not None:
        colour, frac = p.band
        colour = np.array(colour, dtype=np.float64)
        yy = np.arange(h, dtype=np.float64) + 0.5
        # Soft, slightly uneven lower edge, like a wash of ink laid by hand.
        edge = frac * h + 3.0 * normalised(blur1(rng.standard_normal(w), 25.0))
        cover = 1.0 / (1.0 + np.exp((yy[:, None] - edge[None, :]) / 2.0))
        band_rgb = colour[None, None, :] + 0.8 * t[:, :, None] * p.tint[None, None, :]
        rgb = rgb * (1 - cover[:, :, None]) + band_rgb * cover[:, :, None]
    rgb *= page_shading(rng, h, w, p, left)[:, :, None]
    return rgb


# ---------------------------------------------------------------- saving

def to_u8(a):
    return np.clip(np.rint(a), 0, 255).astype(np.uint8)


def save_png(rgb_or_rgba, path, colours=None):
    arr = to_u8(rgb_or_rgba)
    img = Image.fromarray(arr, "RGBA" if arr.shape[2] == 4 else "RGB")
    if colours:
        # Noisy textures compress badly; a palette keeps the file small and the
        # dithering keeps the grain looking like grain.
        img = img.quantize(colors=colours, method=Image.Quantize.MEDIANCUT,
                           dither=Image.Dither.FLOYDSTEINBERG)
    img.save(path, optimize=True)


def save_jpg(rgb, path):
    Image.fromarray(to_u8(rgb), "RGB").save(path, quality=85, optimize=True,
                                            subsampling=0, progressive=False)


def save_surface(surface, path):
    rgba = surface_to_rgba(surface) * 255.0
    save_png(rgba, path)


# ---------------------------------------------------------------- themes

# (file stem left, file stem right, extension, paper, palette colours or None)
PAGES = [
    # Default: ivory, warm but quiet.
    ("Page Left", "Page Right", ".png",
     Paper((249, 245, 233), grain=2.6, mottle=3.0, fibre_light=4.0, fibre_dark=9.0), 96),
    # Blue Dots: cool white with a blue cast; the circles are drawn on top.
    ("left page_blue", "right page_blue", ".png",
     Paper((240, 244, 252), grain=2.4, mottle=3.0, fibre_light=4.0, fibre_dark=8.0,
           tint=(0.95, 0.97, 1.0)), 96),
    # Space Gray: mid-dark grey card so white text and a darker day marker read.
    ("left page_space_gray", "right page_space_gray", ".jpg",
     Paper((86, 89, 95), grain=2.6, mottle=3.4, fibre_light=11.0, fibre_dark=6.0,
           gutter=0.20, crease=0.14, edge=0.10, deckle=0.14), None),
    # Pineapple: golden kraft paper with a deep heading band; white headings and
    # black entries both read on it.
    ("left page_pineapple", "right page_pineapple", ".png",
     Paper((172, 114, 56), grain=3.0, mottle=4.5, fibre_light=12.0, fibre_dark=10.0,
           tint=(1.0, 0.92, 0.78), band=((104, 58, 32), 0.075)), 96),
    # Palm Beach: light sand.
    ("left page_palm", "right page_palm", ".jpg",
     Paper((242, 230, 203), grain=3.4, mottle=4.0, fibre_light=6.0, fibre_dark=10.0,
           tint=(1.0, 0.95, 0.85)), None),
    # High Contrast: pure white, nothing else.
    ("left page_pure white", "right page_pure white", ".png",
     Paper((255, 255, 255), flat=True), None),
    # Dark: near-black warm paper for light beige text.
    ("left page_dark", "right page_dark", ".jpg",
     Paper((30, 28, 26), grain=1.8, mottle=2.4, fibre_light=8.0, fibre_dark=3.0,
           gutter=0.30, crease=0.20, edge=0.12, deckle=0.18, tint=(1.0, 0.95, 0.85)), None),
    # Cherry Blossom: soft pink.
    ("Cherry Blossom Page Left", "Cherry Blossom Page Right", ".png",
     Paper((252, 237, 238), grain=2.4, mottle=3.0, fibre_light=4.0, fibre_dark=8.0,
           tint=(1.0, 0.9, 0.92)), 96),
    # Dark-appearance variants of the two themes whose colours follow the
    # appearance (light label text on dark paper). The loader is expected to
    # prefer "<name>@dark" in dark appearance when such a file exists.
    ("Page Left@dark", "Page Right@dark", ".png",
     Paper((40, 40, 43), grain=1.8, mottle=2.4, fibre_light=7.0, fibre_dark=3.0,
           gutter=0.30, crease=0.20, edge=0.12, deckle=0.18), 96),
    ("Cherry Blossom Page Left@dark", "Cherry Blossom Page Right@dark", ".png",
     Paper((52, 34, 43), grain=1.8, mottle=2.6, fibre_light=7.0, fibre_dark=3.0,
           gutter=0.30, crease=0.20, edge=0.12, deckle=0.18, tint=(1.0, 0.85, 0.92)), 96),
]


def write_pages(out):
    for left_name, right_name, ext, paper, colours in PAGES:
        for stem, left in ((left_name, True), (right_name, False)):
            rgb = make_page(stem, paper, left)
            path = os.path.join(out, stem + ext)
            if ext == ".jpg":
                save_jpg(rgb, path)
            else:
                save_png(rgb, path, None if paper.flat else colours)


# ---------------------------------------------------------------- decorations

def pineapple(out):
    # Drawn soft and translucent: it sits between the paper and the entries.
    w, h = 600, 960
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    cr = cairo.Context(s)
    rng = np.random.default_rng(seed_for("pineapple"))
    cx, cy = w / 2, h * 0.64
    rx, ry = w * 0.33, h * 0.29

    # Crown: long pointed leaves fanning out from the top of the fruit.
    cr.push_group()
    top = cy - ry * 0.92
    leaves = [(-62, 0.78), (-44, 0.95), (-26, 1.12), (-10, 1.22), (8, 1.18), (24, 1.1),
              (42, 0.92), (60, 0.74), (-16, 0.9), (16, 0.92), (0, 1.0)]
    for i, (deg, length) in enumerate(leaves):
        a = math.radians(deg - 90)
        ln = h * 0.33 * length
        bx, by = cx + 14 * math.sin(math.radians(deg)), top + 10
        tx, ty = bx + math.cos(a) * ln, by + math.sin(a) * ln
        px, py = -math.sin(a), math.cos(a)
        wd = 22 + 6 * (i % 3)
        cr.move_to(bx - px * wd, by - py * wd)
        cr.curve_to(bx - px * wd + math.cos(a) * ln * 0.5, by - py * wd + math.sin(a) * ln * 0.5,
                    tx - px * 4, ty - py * 4, tx, ty)
        cr.curve_to(tx + px * 4, ty + py * 4,
                    bx + px * wd + math.cos(a) * ln * 0.5, by + py * wd + math.sin(a) * ln * 0.5,
                    bx + px * wd, by + py * wd)
        cr.close_path()
        shade = 0.85 + 0.15 * (i % 2)
        g = cairo.LinearGradient(bx, by, tx, ty)
        g.add_color_stop_rgb(0, 0.16 * shade, 0.42 * shade, 0.22 * shade)
        g.add_color_stop_rgb(1, 0.42 * shade, 0.66 * shade, 0.30 * shade)
        cr.set_source(g)
        cr.fill_preserve()
        cr.set_source_rgba(0.08, 0.26, 0.12, 0.6)
        cr.set_line_width(2)
        cr.stroke()
        # Midrib.
        cr.move_to(bx, by)
        cr.line_to(tx, ty)
        cr.set_source_rgba(0.55, 0.78, 0.45, 0.5)
        cr.set_line_width(1.5)
        cr.stroke()

    # Body.
    cr.save()
    cr.translate(cx, cy)
    cr.scale(rx, ry)
    cr.arc(0, 0, 1, 0, 2 * math.pi)
    cr.restore()
    g = cairo.RadialGradient(cx - rx * 0.35, cy - ry * 0.35, rx * 0.1, cx, cy, ry * 1.05)
    g.add_color_stop_rgb(0, 1.0, 0.84, 0.36)
    g.add_color_stop_rgb(0.6, 0.93, 0.66, 0.20)
    g.add_color_stop_rgb(1, 0.72, 0.44, 0.12)
    cr.set_source(g)
    cr.fill_preserve()
    cr.save()
    cr.clip()
    # Diamond lattice of the skin, with an eye in every cell.
    step = 58
    cr.set_line_width(3)
    cr.set_source_rgba(0.55, 0.32, 0.08, 0.85)
    for k in range(-20, 21):
        x0 = cx + k * step
        cr.move_to(x0 - h, cy - h)
        cr.line_to(x0 + h, cy + h)
        cr.move_to(x0 + h, cy - h)
        cr.line_to(x0 - h, cy + h)
    cr.stroke()
    for i in range(-12, 13):
        for j in range(-12, 13):
            ex = cx + (i + j) * step / 2
            ey = cy + (j - i) * step / 2
            if ((ex - cx) / rx) ** 2 + ((ey - cy) / ry) ** 2 > 1.1:
                continue
            cr.arc(ex, ey + 4, 5.5 + rng.uniform(-1, 1), 0, 2 * math.pi)
            cr.set_source_rgba(0.45, 0.25, 0.06, 0.8)
            cr.fill()
            cr.arc(ex - 4, ey - 6, 6, 0, 2 * math.pi)
            cr.set_source_rgba(1.0, 0.92, 0.6, 0.35)
            cr.fill()
    cr.restore()
    cr.save()
    cr.translate(cx, cy)
    cr.scale(rx, ry)
    cr.arc(0, 0, 1, 0, 2 * math.pi)
    cr.restore()
    cr.set_source_rgba(0.45, 0.26, 0.06, 0.9)
    cr.set_line_width(3)
    cr.stroke()
    cr.pop_group_to_source()
    cr.paint_with_alpha(0.22)
    save_surface(s, os.path.join(out, "pineapple@2x.png"))


def palm_tree(out):
    # Placed unscaled in the bottom-left corner: 150 x 230 points at 2x.
    w, h = 300, 460
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    cr = cairo.Context(s)
    cr.push_group()
    ink = (0.12, 0.20, 0.14)
    # Leaning trunk, drawn as a tapered band with ring marks.
    base = (58, h + 4)
    crown = (158, 150)
    ctrl1, ctrl2 = (40, 330), (110, 190)

    def trunk_point(t):
        mt = 1 - t
        x = mt ** 3 * base[0] + 3 * mt * mt * t * ctrl1[0] + 3 * mt * t * t * ctrl2[0] + t ** 3 * crown[0]
        y = mt ** 3 * base[1] + 3 * mt * mt * t * ctrl1[1] + 3 * mt * t * t * ctrl2[1] + t ** 3 * crown[1]
        return x, y

    pts = [trunk_point(i / 60) for i in range(61)]
    left_side, right_side = [], []
    for i, (x, y) in enumerate(pts):
        x2, y2 = pts[min(i + 1, 60)]
        x1, y1 = pts[max(i - 1, 0)]
        dx, dy = x2 - x1, y2 - y1
        n = math.hypot(dx, dy) or 1
        wdt = 15 - 8 * i / 60
        left_side.append((x - dy / n * wdt, y + dx / n * wdt))
        right_side.append((x + dy / n * wdt, y - dx / n * wdt))
    cr.move_to(*left_side[0])
    for p in left_side[1:]:
        cr.line_to(*p)
    for p in reversed(right_side):
        cr.line_to(*p)
    cr.close_path()
    cr.set_source_rgb(*ink)
    cr.fill()
    cr.set_line_width(2.0)
    cr.set_source_rgba(0.9, 0.85, 0.7, 0.5)
    for i in range(3, 58, 4):
        cr.move_to(*left_side[i])
        cr.line_to(*right_side[i + 1])
        cr.stroke()

    # Fronds: drooping blades, cut into leaflets along both edges.
    cr.set_source_rgb(*ink)
    fronds = [(-168, 130, 95), (-135, 120, 120), (-100, 95, 115), (-62, 110, 115),
              (-25, 130, 100), (12, 115, 75), (160, 100, 60)]
    for deg, ln, droop in fronds:
        a = math.radians(deg)
        steps = 40
        spine = []
        for k in range(steps + 1):
            t = k / steps
            spine.append((crown[0] + math.cos(a) * ln * t,
                          crown[1] + math.sin(a) * ln * t + droop * t * t))
        # The rib, then long narrow leaflets hanging from it on both sides.
        cr.move_to(*spine[0])
        for pt in spine[1:]:
            cr.line_to(*pt)
        cr.set_line_width(3.5)
        cr.stroke()
        for k in range(2, steps, 2):
            t = k / steps
            x, y = spine[k]
            x2, y2 = spine[k + 1]
            dx, dy = x2 - x, y2 - y
            n = math.hypot(dx, dy) or 1
            ux, uy = dx / n, dy / n
            length = (34.0 * math.sin(math.pi * min(t * 1.1, 1.0)) ** 0.8 + 5.0) * min(1.0, t * 2.5)
            for side in (-1, 1):
                # Out from the rib, bent back towards the tip and down.
                vx = -uy * side + 0.9 * ux
                vy = ux * side + 0.9 * uy + 0.9
                m = math.hypot(vx, vy) or 1
                vx, vy = vx / m, vy / m
                tx, ty = x + vx * length, y + vy * length
                cr.move_to(x - ux * 2.2, y - uy * 2.2)
                cr.curve_to(x + vx * length * 0.5 - ux * 2, y + vy * length * 0.5 - uy * 2 + 2,
                            tx, ty - 1, tx, ty)
                cr.curve_to(tx, ty - 1, x + vx * length * 0.5 + ux * 1, y + vy * length * 0.5 + uy * 1 + 2,
                            x + ux * 2.2, y + uy * 2.2)
                cr.close_path()
                cr.fill()
    # Coconuts.
    for ox, oy in ((-8, 10), (8, 14), (0, 22)):
        cr.arc(crown[0] + ox, crown[1] + oy, 7.5, 0, 2 * math.pi)
        cr.fill()
    # A low dune under the trunk.
    cr.move_to(0, h)
    cr.curve_to(40, h - 34, 130, h - 30, w * 0.72, h)
    cr.close_path()
    cr.set_source_rgba(0.55, 0.42, 0.22, 0.9)
    cr.fill()
    cr.pop_group_to_source()
    cr.paint_with_alpha(0.34)
    save_surface(s, os.path.join(out, "palm_tree@2x.png"))


def dark_spot(out):
    # A seamless tile of soft pale blotches, flecks and a few fibres, repeated
    # over the Dark paper: depth for the surface without disturbing the text.
    size = 256
    rng = np.random.default_rng(seed_for("dark spot4"))
    clouds = 0.65 * noise(rng, size, size, 16) + 0.35 * noise(rng, size, size, 5)
    clouds = np.clip(clouds - 0.3, 0, None)
    # Flecks of different sizes, drawn on all sides of the tile so the ones
    # on the border continue on the neighbouring copy.
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    cr = cairo.Context(surface)
    for _ in range(70):
        x, y = rng.uniform(0, size), rng.uniform(0, size)
        r = rng.choice([0.6, 0.8, 1.0, 1.3, 1.8], p=[0.35, 0.25, 0.2, 0.13, 0.07])
        a = rng.uniform(0.3, 1.0)
        for ox in (-size, 0, size):
            for oy in (-size, 0, size):
                cr.arc(x + ox, y + oy, r, 0, 2 * math.pi)
                cr.set_source_rgba(0, 0, 0, a)
                cr.fill()
    flecks = blur(surface_to_alpha(surface), 0.5)
    fib = fibres(rng, size, size, 24, length=(8, 30), width=(0.5, 0.9), wrap=True)
    alpha = np.clip(0.05 * clouds + 0.18 * flecks + 0.06 * fib, 0, 1)
    rgba = np.zeros((size, size, 4))
    rgba[:, :, 0] = 226
    rgba[:, :, 1] = 214
    rgba[:, :, 2] = 190
    rgba[:, :, 3] = alpha * 255
    save_png(rgba, os.path.join(out, "dark spot4@2x.png"))


def blossom(cr, x, y, r, rot, rng, open_=1.0):
    """One five-petalled flower with notched petals."""
    cr.save()
    cr.translate(x, y)
    cr.rotate(rot)
    for k in range(5):
        cr.save()
        cr.rotate(k * 2 * math.pi / 5)
        pr = r * (0.9 + 0.2 * rng.random())
        cr.move_to(0, 0)
        cr.curve_to(-pr * 0.55 * open_, -pr * 0.35, -pr * 0.55 * open_, -pr * 0.95, -pr * 0.12, -pr)
        cr.line_to(0, -pr * 0.86)
        cr.line_to(pr * 0.12, -pr)
        cr.curve_to(pr * 0.55 * open_, -pr * 0.95, pr * 0.55 * open_, -pr * 0.35, 0, 0)
        cr.close_path()
        g = cairo.RadialGradient(0, 0, 0, 0, -pr * 0.5, pr)
        g.add_color_stop_rgb(0, 0.93, 0.45, 0.60)
        g.add_color_stop_rgb(0.45, 0.98, 0.74, 0.82)
        g.add_color_stop_rgb(1, 1.0, 0.90, 0.93)
        cr.set_source(g)
        cr.fill_preserve()
        cr.set_source_rgba(0.85, 0.45, 0.58, 0.6)
        cr.set_line_width(1.2)
        cr.stroke()
        cr.restore()
    # Stamens.
    for k in range(9):
        a = k * 2 * math.pi / 9 + rng.uniform(-0.1, 0.1)
        ln = r * rng.uniform(0.3, 0.45)
        cr.move_to(0, 0)
        cr.line_to(math.cos(a) * ln, math.sin(a) * ln)
        cr.set_source_rgba(0.75, 0.25, 0.40, 0.9)
        cr.set_line_width(1.1)
        cr.stroke()
        cr.arc(math.cos(a) * ln, math.sin(a) * ln, 1.8, 0, 2 * math.pi)
        cr.set_source_rgb(0.90, 0.62, 0.30)
        cr.fill()
    cr.restore()


def cherry_blossom(out):
    # Shown scaled to fit on a page: a branch crossing the sheet with flowers
    # and a few drifting petals, kept pale so entries stay readable over it.
    w, h = 800, 1200
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    cr = cairo.Context(s)
    rng = np.random.default_rng(seed_for("Cherry Blossom"))
    cr.push_group()
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    bark = (0.50, 0.34, 0.34)

    def branch(x0, y0, x1, y1, wd, bend):
        mx, my = (x0 + x1) / 2 + bend[0], (y0 + y1) / 2 + bend[1]
        cr.move_to(x0, y0)
        cr.curve_to(mx, my, mx, my, x1, y1)
        cr.set_source_rgb(*bark)
        cr.set_line_width(wd)
        cr.stroke()
        return mx, my

    # A branch across the top of the sheet and a small sprig in the lower
    # corner; the middle, where most entries are, stays nearly empty.
    branch(w + 20, 90, 140, 330, 14, (-30, -90))
    branch(560, 170, 430, 60, 7, (10, -15))
    branch(380, 240, 250, 170, 6, (-15, -20))
    branch(300, 280, 200, 400, 6, (-30, 10))
    branch(690, 130, 760, 250, 6, (30, 10))
    branch(-20, 1150, 230, 1030, 9, (10, -30))
    branch(110, 1095, 150, 1170, 5, (15, 5))
    spots = [(430, 60, 30), (475, 105, 22), (250, 170, 28), (300, 205, 20), (200, 400, 26),
             (232, 362, 18), (760, 250, 26), (722, 212, 18), (140, 330, 26), (95, 290, 20),
             (610, 150, 24), (540, 200, 20), (360, 250, 24), (660, 90, 20), (230, 1030, 26),
             (185, 1060, 18), (150, 1170, 20), (75, 1105, 16)]
    for x, y, r in spots:
        blossom(cr, x, y, r, rng.uniform(0, 2 * math.pi), rng, open_=rng.uniform(0.85, 1.1))
    # Buds.
    for x, y in ((410, 45), (235, 150), (190, 425), (770, 275), (80, 275), (250, 1010)):
        cr.arc(x, y, 6, 0, 2 * math.pi)
        cr.set_source_rgb(0.90, 0.40, 0.55)
        cr.fill()
    # Petals drifting down the sheet.
    for _ in range(12):
        x, y = rng.uniform(60, w - 60), rng.uniform(450, h - 200)
        r = rng.uniform(6, 11)
        cr.save()
        cr.translate(x, y)
        cr.rotate(rng.uniform(0, 2 * math.pi))
        cr.move_to(0, r)
        cr.curve_to(-r * 0.9, r * 0.2, -r * 0.5, -r, -r * 0.1, -r)
        cr.line_to(0, -r * 0.8)
        cr.line_to(r * 0.1, -r)
        cr.curve_to(r * 0.5, -r, r * 0.9, r * 0.2, 0, r)
        cr.set_source_rgb(0.97, 0.70, 0.80)
        cr.fill()
        cr.restore()
    cr.pop_group_to_source()
    cr.paint_with_alpha(0.5)
    save_surface(s, os.path.join(out, "Cherry Blossom@2x.png"))


# ---------------------------------------------------------------- bar buttons

ICON = 50           # pixels: a 25-point button at 2x
STROKE = 3.0        # 1.5 points


def icon_surface():
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, ICON, ICON)
    cr = cairo.Context(s)
    cr.set_source_rgb(1, 1, 1)
    cr.set_line_width(STROKE)
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    return s, cr


def rounded_rect(cr, x, y, w, h, r):
    cr.new_sub_path()
    cr.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    cr.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    cr.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    cr.close_path()


def icon_month(out):
    s, cr = icon_surface()
    rounded_rect(cr, 7.5, 10.5, 35, 32, 4)
    cr.stroke()
    cr.move_to(7.5, 19.5)
    cr.line_to(42.5, 19.5)
    cr.stroke()
    for x in (16, 34):
        cr.move_to(x, 6.5)
        cr.line_to(x, 13.5)
    cr.stroke()
    for row in range(3):
        for col in range(4):
            cr.arc(14 + col * 7.3, 26 + row * 6.5, 1.8, 0, 2 * math.pi)
            cr.fill()
    save_surface(s, os.path.join(out, "barButtonMonthView@2x.png"))


def icon_search(out):
    s, cr = icon_surface()
    cr.arc(21, 21, 12, 0, 2 * math.pi)
    cr.stroke()
    cr.set_line_width(STROKE + 1.5)
    cr.move_to(30, 30)
    cr.line_to(42, 42)
    cr.stroke()
    save_surface(s, os.path.join(out, "barButtonSearch@2x.png"))


def icon_calendars(out):
    # A list of calendars, each with its colour dot.
    s, cr = icon_surface()
    for i, y in enumerate((13, 25, 37)):
        cr.arc(11, y, 3.6, 0, 2 * math.pi)
        cr.fill()
        cr.move_to(20, y)
        cr.line_to(42, y)
        cr.stroke()
    save_surface(s, os.path.join(out, "barButtonCalendars@2x.png"))


def icon_reminders(out):
    # A checklist: two ticked rounds and an open one, each with its line.
    s, cr = icon_surface()
    for i, y in enumerate((13, 25, 37)):
        cr.arc(11, y, 4.5, 0, 2 * math.pi)
        cr.stroke()
        if i < 2:
            cr.move_to(8.5, y)
            cr.line_to(10.5, y + 2.2)
            cr.line_to(14, y - 2.5)
            cr.stroke()
        cr.move_to(21, y)
        cr.line_to(42, y)
        cr.stroke()
    save_surface(s, os.path.join(out, "barButtonReminders@2x.png"))


def icon_help(out):
    s, cr = icon_surface()
    cr.arc(25, 25, 19, 0, 2 * math.pi)
    cr.stroke()
    cr.set_line_width(STROKE + 0.5)
    cr.arc(25, 19.5, 6.5, math.radians(200), math.radians(410))
    cr.curve_to(25 + 6.5 * math.cos(math.radians(50)) - 2, 19.5 + 6.5 * math.sin(math.radians(50)) + 3,
                25, 26, 25, 30)
    cr.stroke()
    cr.arc(25, 36.5, 2.3, 0, 2 * math.pi)
    cr.fill()
    save_surface(s, os.path.join(out, "barButtonHelp@2x.png"))


def icon_settings(out):
    # A gear: teeth on an outer ring, hollow centre.
    s, cr = icon_surface()
    cx = cy = 25
    teeth = 8
    r_out, r_in = 19.5, 14.5
    pitch = 2 * math.pi / teeth
    for i in range(teeth):
        c = i * pitch - math.pi / 2
        for r, a in ((r_in, c - 0.25), (r_out, c - 0.15), (r_out, c + 0.15), (r_in, c + 0.25)):
            cr.line_to(cx + r * math.cos(a), cy + r * math.sin(a))
        cr.arc(cx, cy, r_in, c + 0.25, c + pitch - 0.25)
    cr.close_path()
    cr.stroke()
    cr.arc(cx, cy, 6, 0, 2 * math.pi)
    cr.stroke()
    save_surface(s, os.path.join(out, "barButtonSettings@2x.png"))


def icon_hide(out):
    # Push the bar up out of the way: a chevron under a bar.
    s, cr = icon_surface()
    cr.move_to(9, 11)
    cr.line_to(41, 11)
    cr.stroke()
    cr.move_to(12, 35)
    cr.line_to(25, 22)
    cr.line_to(38, 35)
    cr.stroke()
    save_surface(s, os.path.join(out, "barButtonHide@2x.png"))


# ---------------------------------------------------------------- main

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "images"))
    parser.add_argument("--only", choices=["pages", "decorations", "buttons"])
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    if args.only in (None, "pages"):
        write_pages(out)
    if args.only in (None, "decorations"):
        pineapple(out)
        palm_tree(out)
        dark_spot(out)
        cherry_blossom(out)
    if args.only in (None, "buttons"):
        for make in (icon_month, icon_search, icon_reminders, icon_calendars, icon_help, icon_settings, icon_hide):
            make(out)


if __name__ == "__main__":
    main()
