#!/usr/bin/python3
"""Rough week spreads per theme, to judge the images with text on them.

Run:  /usr/bin/python3 resources/src/preview_spreads.py [theme ...]
Writes /tmp/quillmark-preview/<theme>.png: a tablet spread (2 x 512x768 pt)
and a phone spread (2 x 195x800 pt) side by side, at 1x. The colours copy the
themes' colours by hand (the named Cherry Blossom colours from
resources/colors/colors.json); the layout is only a sketch.
"""
import math, os, sys
import cairo
import numpy as np
from PIL import Image

IMG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")
OUT = "/tmp/quillmark-preview"

def rgb(r, g, b, a=1.0):
    return (r / 255, g / 255, b / 255, a)

BLACK = (0, 0, 0, 1); WHITE = (1, 1, 1, 1); GREY = (0.5, 0.5, 0.5, 1)
BASE = dict(font=BLACK, week=BLACK, events=BLACK, curfont=WHITE, marker=GREY,
            check=rgb(53, 170, 242), heading=None, line=(0.8, 0.8, 0.8, 1), type=0,
            deco=None, tile=False, mode=1)
THEMES = {
    "default": dict(left="Page Left.png", right="Page Right.png"),
    "blue": dict(left="left page_blue.png", right="right page_blue.png", type=1,
                 marker=rgb(86, 107, 187), line=rgb(86, 107, 187), check=BLACK),
    "spacegray": dict(left="left page_space_gray.jpg", right="right page_space_gray.jpg",
                      line=rgb(196, 199, 204), events=WHITE, week=WHITE, font=WHITE,
                      marker=rgb(39, 41, 45), check=WHITE),
    "pineapple": dict(left="left page_pineapple.png", right="right page_pineapple.png", type=2,
                      deco="pineapple.png", line=rgb(225, 103, 100), marker=rgb(225, 103, 100),
                      week=WHITE, font=WHITE, check=WHITE),
    "palm": dict(left="left page_palm.jpg", right="right page_palm.jpg", type=2, deco="palm_tree.png",
                 mode=11, line=BLACK, marker=BLACK, check=BLACK),
    "contrast": dict(left="left page_pure white.png", right="right page_pure white.png",
                     marker=BLACK, check=BLACK),
    "dark": dict(left="left page_dark.jpg", right="right page_dark.jpg", type=2, deco="dark spot4.png",
                 tile=True, line=(0, 0, 0, 0), events=WHITE, curfont=rgb(133, 107, 82),
                 font=rgb(210, 205, 186), marker=rgb(210, 205, 186), week=rgb(210, 205, 186),
                 check=rgb(210, 205, 186)),
    "cherry": dict(left="Cherry Blossom Page Left.png", right="Cherry Blossom Page Right.png", type=2,
                   deco="Cherry Blossom.png", line=rgb(0xE8, 0xA3, 0xB5), marker=rgb(0xFF, 0x5A, 0xA3),
                   check=rgb(255, 90, 163), heading=rgb(0xB0, 0x47, 0x6A), font=rgb(0xB0, 0x47, 0x6A),
                   week=rgb(0xB0, 0x47, 0x6A), events=rgb(0x4A, 0x3B, 0x40)),
    "cherrydark": dict(left="Cherry Blossom Page Left@dark.png", right="Cherry Blossom Page Right@dark.png", type=2,
                   deco="Cherry Blossom.png", line=rgb(0x9C, 0x5A, 0x6B), marker=rgb(0xD9, 0x4C, 0x8A),
                   check=rgb(255, 90, 163), heading=rgb(0xF5, 0xA9, 0xC3), font=rgb(0xF5, 0xA9, 0xC3),
                   week=rgb(0xF5, 0xA9, 0xC3), events=rgb(0xF2, 0xE4, 0xE8)),
    "defaultdark": dict(left="Page Left@dark.png", right="Page Right@dark.png", font=WHITE, week=WHITE,
                   events=WHITE, curfont=BLACK, marker=rgb(235, 235, 245, 0.6), line=rgb(84, 84, 88, 0.6)),
}

_cache = {}
def load(name):
    if name not in _cache:
        im = Image.open(os.path.join(IMG, name)).convert("RGBA")
        a = np.array(im).astype(np.float64) / 255
        pm = a.copy(); pm[:, :, :3] *= a[:, :, 3:4]
        bgra = (pm[:, :, [2, 1, 0, 3]] * 255 + 0.5).astype(np.uint8)
        h, w = bgra.shape[:2]
        s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
        st = s.get_stride()
        buf = np.frombuffer(s.get_data(), dtype=np.uint8).reshape(h, st)
        buf[:, :w * 4] = bgra.reshape(h, w * 4)
        s.mark_dirty()
        _cache[name] = s
    return _cache[name]

def draw_image(cr, name, x, y, w, h, mode):
    s = load(name)
    iw, ih = s.get_width(), s.get_height()
    cr.save()
    cr.rectangle(x, y, w, h); cr.clip()
    if mode == 0:
        cr.translate(x, y); cr.scale(w / iw, h / ih)
    elif mode == 1:
        k = min(w / iw, h / ih)
        cr.translate(x + (w - iw * k) / 2, y + (h - ih * k) / 2); cr.scale(k, k)
    elif mode == 11:  # bottom-left, unscaled (image is 2x)
        cr.translate(x, y + h - ih / 2); cr.scale(0.5, 0.5)
    cr.set_source_surface(s, 0, 0)
    cr.get_source().set_filter(cairo.FILTER_BEST)
    cr.paint()
    cr.restore()

def tile(cr, name, x, y, w, h):
    s = load(name)
    cr.save(); cr.rectangle(x, y, w, h); cr.clip()
    pat = cairo.SurfacePattern(s); pat.set_extend(cairo.EXTEND_REPEAT)
    m = cairo.Matrix(); m.scale(2, 2); pat.set_matrix(m)
    cr.set_source(pat); cr.paint(); cr.restore()

def circles(cr, x, y, W, H, left, s, sp):
    rows = H // s; rest = H - rows * s
    if rest >= 1: rows += 2; y0 = rest * 0.5 - s
    else: y0 = 0
    D = W - sp; cols = math.ceil(D / s)
    x0 = sp if not left else D - cols * s
    cr.save(); cr.rectangle(x, y, W, H); cr.clip()
    cr.set_source_rgba(190 / 255, 207 / 255, 1, 1)
    for i in range(rows):
        for j in range(cols):
            cr.arc(x + x0 + j * s + s / 2, y + y0 + i * s + s / 2, s / 2 - 2, 0, 2 * math.pi); cr.fill()
    cr.restore()

def text(cr, s, x, y, size, col, bold=False, align="l"):
    cr.select_font_face("DejaVu Sans", 0, 1 if bold else 0)
    cr.set_font_size(size)
    cr.set_source_rgba(*col)
    ext = cr.text_extents(s)
    if align == "r": x -= ext.x_advance
    cr.move_to(x, y); cr.show_text(s)

EVENTS = ["09:00 Standup", "12:30 Lunch with Ana", "Dentist", "18:00 Choir rehearsal", "Buy stamps"]

def page(cr, t, x, y, W, H, left, phone, days, today, month, week):
    draw_image(cr, t["left"] if left else t["right"], x, y, W, H, 0)
    if t["type"] == 1:
        circles(cr, x, y, W, H, left, 100 if phone else 200, 20)
    elif t["type"] == 2:
        if t["tile"]: tile(cr, t["deco"], x, y, W, H)
        else: draw_image(cr, t["deco"], x, y, W, H, t["mode"])
    head = t["heading"] or t["font"]
    fs = 13 if phone else 16
    # Headings.
    text(cr, month, x + (12 if left else W - 12), y + (34 if not phone else 28), 22 if not phone else 16, head, True, "l" if left else "r")
    text(cr, "2026", x + (W - 12 if left else 12), y + 30, 14, head, False, "r" if left else "l")
    text(cr, week, x + W / 2, y + 30, 12, t["week"], False)
    top = y + (64 if not phone else 52)
    rowh = (H - (top - y) - 10) / 3
    sp = 20
    for r, day in enumerate(days):
        rows = list(day) if isinstance(day[0], tuple) else [day]
        n = len(rows)
        for k, d in enumerate(rows):
            name, num, evs = d
            bw = (W - 2 * sp) / n
            bx = x + sp + k * bw
            by = top + r * rowh
            # day heading
            isToday = (num == today)
            if isToday:
                cr.set_source_rgba(*t["marker"]); cr.arc(bx + 14, by + 12, 14, 0, 2 * math.pi); cr.fill()
            text(cr, num, bx + 6, by + 18, fs, t["curfont"] if isToday else t["font"], True)
            text(cr, name, bx + 34, by + 18, fs - 2, t["font"], False)
            # ruled lines and events
            lh = 22 if not phone else 20
            nl = int((rowh - 36) // lh)
            for i in range(nl):
                ly = by + 32 + (i + 1) * lh
                cr.set_source_rgba(*t["line"]); cr.set_line_width(1)
                cr.move_to(bx, ly + 0.5); cr.line_to(bx + bw - 6, ly + 0.5); cr.stroke()
                if i < len(evs):
                    e = evs[i]
                    if i == 2:
                        cr.set_source_rgba(83 / 255, 200 / 255, 1, 0.35); cr.rectangle(bx + 14, ly - 16, bw * 0.6, 18); cr.fill()
                    cr.set_source_rgba(*[(0.9, 0.3, 0.2, 1), (0.2, 0.5, 0.9, 1), (0.3, 0.7, 0.3, 1)][i % 3])
                    cr.arc(bx + 6, ly - 6, 4, 0, 2 * math.pi); cr.fill()
                    ev = e if not phone else e[:14]
                    text(cr, ev, bx + 14, ly - 5, fs - 3, t["events"], False)
            if r == 0 and left:
                # A reminder check box.
                cr.set_source_rgba(*t["check"]); cr.set_line_width(1)
                cr.arc(bx + bw - 16, by + 14, 7, 0, 2 * math.pi); cr.stroke()

def spread(theme, out):
    t = dict(BASE); t.update(THEMES[theme])
    Wt, Ht = 512, 768; Wp, Hp = 195, 800
    total_w = 2 * Wt + 30 + 2 * Wp
    surf = cairo.ImageSurface(cairo.FORMAT_RGB24, total_w, max(Ht, Hp))
    cr = cairo.Context(surf)
    cr.set_source_rgb(0.15, 0.15, 0.15); cr.paint()
    L = [("Monday", "27", EVENTS[:3]), ("Tuesday", "28", EVENTS[1:5]), ("Wednesday", "29", EVENTS[3:4])]
    R = [("Thursday", "30", EVENTS[:2]), ("Friday", "31", EVENTS[2:5]),
         (("Saturday", "1", EVENTS[4:5]), ("Sunday", "2", []))]
    page(cr, t, 0, 0, Wt, Ht, True, False, L, "28", "April", "17")
    page(cr, t, Wt, 0, Wt, Ht, False, False, R, "28", "May", "17")
    page(cr, t, 2 * Wt + 30, 0, Wp, Hp, True, True, L, "28", "Apr", "17")
    page(cr, t, 2 * Wt + 30 + Wp, 0, Wp, Hp, False, True, R, "28", "May", "17")
    surf.write_to_png(out)

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for n in sys.argv[1:] or list(THEMES):
        spread(n, os.path.join(OUT, n + ".png"))
