#!/usr/bin/python3
"""The screenshots of the promotion carousel, in English and Dutch.

Run:  /usr/bin/python3 resources/src/ad/make_ad_images.py [--out DIR] [--only BASE]
Writes "<base> <device>[ NL] rounded.png" for the six pages, three devices and
two languages (36 files) into resources/images/ad/. The pictures are drawn from
the planner's own resources (the theme papers and decorations in
resources/images) with the planner's layout: a caption above a rounded screen.
Every run gives the same pixels.
"""
import argparse, math, os, sys
import cairo
import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGES = os.path.normpath(os.path.join(HERE, "..", "..", "images"))
OUT = os.path.join(IMAGES, "ad")

BASES = ["first ad", "tasks", "themes light", "themes dark", "month", "widgets"]
# Canvas size in pixels and the screen's aspect (height / width) of each device.
DEVICES = {
    "iPadPro": dict(size=(880, 640), screen=0.75, notch=False, tablet=True),
    "iphone 6.5 inch": dict(size=(400, 866), screen=2.1667, notch=True, tablet=False),
    "iphone 5.5 inch": dict(size=(400, 711), screen=1.7778, notch=False, tablet=False),
}

TEXTS = {
    "en": dict(
        captions=["Your week on paper,\nnow with tasks", "Check off tasks\nright in your diary",
                  "Light themes\nfor every day", "Dark themes\nfor the evening",
                  "Jump to any date\nfrom the month", "Today's plans\nin a widget"],
        days=["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"],
        short=["M", "T", "W", "T", "F", "S", "S"],
        months=["April", "May"], week="Week 18",
        events=["09:00 Team meeting", "12:30 Lunch with Ana", "Dentist", "18:00 Choir", "Buy stamps",
                "10:00 Yoga", "Call grandma", "15:00 Library"],
        tasks_title="Tasks", overdue="2 overdue",
        tasks=[("Send invoices", True, 1), ("Book train to Utrecht", False, 3), ("Water the plants", False, 2),
               ("Return library books", True, 0), ("Plan birthday party", False, 5), ("Renew passport", False, 4),
               ("Pay the rent", True, 0)],
        due=["Today", "Tomorrow", "Fri 2 May", "Yesterday", "Sat 3 May", "Mon 5 May", "Today"],
        themes_light=["Default", "Blue Dots", "Palm Beach", "Cherry Blossom"],
        themes_dark=["Space Gray", "Dark", "Default, dark", "Cherry Blossom, dark"],
        month_title="May 2025", widget_date="Wednesday, 30 April",
        widget_rows=[("09:00", "Team meeting"), ("12:30", "Lunch with Ana"), ("", "Dentist"), ("18:00", "Choir")],
        widget_new="New event", widget_title="QUILLMARK"),
    "nl": dict(
        captions=["Je week op papier,\nnu met taken", "Vink taken af\nin je agenda",
                  "Lichte thema's\nvoor elke dag", "Donkere thema's\nvoor de avond",
                  "Spring naar elke datum\nvanuit de maand", "De plannen van vandaag\nin een widget"],
        days=["maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag", "zondag"],
        short=["M", "D", "W", "D", "V", "Z", "Z"],
        months=["april", "mei"], week="Week 18",
        events=["09:00 Teamoverleg", "12:30 Lunch met Ana", "Tandarts", "18:00 Koor", "Postzegels kopen",
                "10:00 Yoga", "Oma bellen", "15:00 Bibliotheek"],
        tasks_title="Taken", overdue="2 verlopen",
        tasks=[("Facturen versturen", True, 1), ("Trein naar Utrecht boeken", False, 3),
               ("Planten water geven", False, 2), ("Boeken terugbrengen", True, 0),
               ("Verjaardag plannen", False, 5), ("Paspoort verlengen", False, 4), ("Huur betalen", True, 0)],
        due=["Vandaag", "Morgen", "vr 2 mei", "Gisteren", "za 3 mei", "ma 5 mei", "Vandaag"],
        themes_light=["Standaard", "Blauwe stippen", "Palmstrand", "Kersenbloesem"],
        themes_dark=["Spacegrijs", "Donker", "Standaard, donker", "Kersenbloesem, donker"],
        month_title="mei 2025", widget_date="woensdag 30 april",
        widget_rows=[("09:00", "Teamoverleg"), ("12:30", "Lunch met Ana"), ("", "Tandarts"), ("18:00", "Koor")],
        widget_new="Nieuwe afspraak", widget_title="QUILLMARK"),
}


def rgb(r, g, b, a=1.0):
    return (r / 255, g / 255, b / 255, a)


BLACK = (0, 0, 0, 1)
WHITE = (1, 1, 1, 1)
BRAND = rgb(34, 60, 102)
# Highlight colours of reminders: blue, green, yellow, orange, pink.
HIGHLIGHTS = [None, rgb(83, 200, 255, 0.45), rgb(110, 214, 120, 0.45), rgb(255, 221, 87, 0.55),
              rgb(255, 164, 76, 0.5), rgb(255, 120, 190, 0.45)]
CAL_COLOURS = [rgb(230, 80, 60), rgb(50, 120, 220), rgb(70, 170, 80), rgb(160, 90, 200)]

THEMES = {
    "default": dict(left="Page Left.png", right="Page Right.png", font=BLACK, events=BLACK,
                    line=(0.8, 0.8, 0.8, 1), marker=(0.5, 0.5, 0.5, 1), curfont=WHITE),
    "blue": dict(left="left page_blue.png", right="right page_blue.png", font=BLACK, events=BLACK,
                 line=rgb(86, 107, 187), marker=rgb(86, 107, 187), curfont=WHITE, circles=True),
    "palm": dict(left="left page_palm.jpg", right="right page_palm.jpg", font=BLACK, events=BLACK,
                 line=BLACK, marker=BLACK, curfont=WHITE, deco="palm_tree.png", deco_mode="corner"),
    "cherry": dict(left="Cherry Blossom Page Left.png", right="Cherry Blossom Page Right.png",
                   font=rgb(0xB0, 0x47, 0x6A), events=rgb(0x4A, 0x3B, 0x40), line=rgb(0xE8, 0xA3, 0xB5),
                   marker=rgb(0xFF, 0x5A, 0xA3), curfont=WHITE, deco="Cherry Blossom.png", deco_mode="fit"),
    "spacegray": dict(left="left page_space_gray.jpg", right="right page_space_gray.jpg", font=WHITE,
                      events=WHITE, line=rgb(196, 199, 204), marker=rgb(39, 41, 45), curfont=WHITE),
    "dark": dict(left="left page_dark.jpg", right="right page_dark.jpg", font=rgb(210, 205, 186),
                 events=WHITE, line=(0, 0, 0, 0), marker=rgb(210, 205, 186), curfont=rgb(133, 107, 82),
                 deco="dark spot4.png", deco_mode="tile"),
    "defaultdark": dict(left="Page Left@dark.png", right="Page Right@dark.png", font=WHITE, events=WHITE,
                        line=rgb(84, 84, 88, 0.6), marker=rgb(235, 235, 245, 0.6), curfont=BLACK),
    "cherrydark": dict(left="Cherry Blossom Page Left@dark.png", right="Cherry Blossom Page Right@dark.png",
                       font=rgb(0xF5, 0xA9, 0xC3), events=rgb(0xF2, 0xE4, 0xE8), line=rgb(0x9C, 0x5A, 0x6B),
                       marker=rgb(0xD9, 0x4C, 0x8A), curfont=WHITE, deco="Cherry Blossom.png", deco_mode="fit"),
}

# --- images of the resources folder -------------------------------------------------

_surfaces = {}


def resource(name):
    """A resource image as a Cairo surface (premultiplied ARGB)."""
    if name not in _surfaces:
        path = os.path.join(IMAGES, name)
        if not os.path.exists(path):
            stem, ext = os.path.splitext(name)
            path = os.path.join(IMAGES, stem + "@2x" + ext)
        im = Image.open(path).convert("RGBA")
        a = np.array(im).astype(np.float64) / 255
        a[:, :, :3] *= a[:, :, 3:4]
        bgra = (a[:, :, [2, 1, 0, 3]] * 255 + 0.5).astype(np.uint8)
        h, w = bgra.shape[:2]
        s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
        buf = np.frombuffer(s.get_data(), dtype=np.uint8).reshape(h, s.get_stride())
        buf[:, :w * 4] = bgra.reshape(h, w * 4)
        s.mark_dirty()
        _surfaces[name] = s
    return _surfaces[name]


def draw_resource(cr, name, x, y, w, h, mode="fill"):
    s = resource(name)
    iw, ih = s.get_width(), s.get_height()
    cr.save()
    cr.rectangle(x, y, w, h)
    cr.clip()
    if mode == "fill":
        cr.translate(x, y)
        cr.scale(w / iw, h / ih)
    elif mode == "fit":
        k = min(w / iw, h / ih)
        cr.translate(x + (w - iw * k) / 2, y + (h - ih * k) / 2)
        cr.scale(k, k)
    elif mode == "corner":  # bottom left, a third of the page wide
        k = w * 0.45 / iw
        cr.translate(x, y + h - ih * k)
        cr.scale(k, k)
    elif mode == "tile":
        pattern = cairo.SurfacePattern(s)
        pattern.set_extend(cairo.EXTEND_REPEAT)
        m = cairo.Matrix()
        m.scale(2.5, 2.5)
        pattern.set_matrix(m)
        cr.translate(x, y)
        cr.set_source(pattern)
        cr.paint()
        cr.restore()
        return
    cr.set_source_surface(s, 0, 0)
    cr.get_source().set_filter(cairo.FILTER_GOOD)
    cr.paint()
    cr.restore()


# --- drawing helpers ------------------------------------------------------------------

def text(cr, s, x, y, size, colour, bold=False, align="l", max_width=None, fit=False):
    cr.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL,
                        cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    cr.set_font_size(size)
    if max_width is not None and fit:
        # Shrink to fit, down to two thirds; cut only below that.
        while size > 1 and cr.text_extents(s).x_advance > max_width and size > fit * 2 / 3:
            size *= 0.95
            cr.set_font_size(size)
    if max_width is not None:
        while len(s) > 1 and cr.text_extents(s).x_advance > max_width:
            s = s[:-2] + "…"
    ext = cr.text_extents(s)
    if align == "r":
        x -= ext.x_advance
    elif align == "c":
        x -= ext.x_advance / 2
    cr.set_source_rgba(*colour)
    cr.move_to(x, y)
    cr.show_text(s)
    return ext.x_advance


def rounded(cr, x, y, w, h, r):
    cr.new_sub_path()
    cr.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    cr.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    cr.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    cr.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    cr.close_path()


def fill(cr, colour):
    cr.set_source_rgba(*colour)
    cr.fill()


def status_bar(cr, x, y, w, scale, dark_text):
    col = BLACK if dark_text else WHITE
    text(cr, "9:41", x + 14 * scale, y + 14 * scale, 11 * scale, col, True)
    for i in range(4):
        cr.rectangle(x + w - 40 * scale + i * 4 * scale, y + (11 - 2 * i) * scale, 3 * scale, (3 + 2 * i) * scale)
    fill(cr, col)
    rounded(cr, x + w - 20 * scale, y + 5 * scale, 14 * scale, 7 * scale, 1.5 * scale)
    fill(cr, col)


# --- the planner's screens, drawn small ------------------------------------------------

def week_page(cr, t, x, y, w, h, left, L, compact):
    """One page of the week spread: paper, headings, three or four day boxes."""
    draw_resource(cr, t["left"] if left else t["right"], x, y, w, h)
    if t.get("circles"):
        s = w / 5
        cr.save()
        cr.rectangle(x, y, w, h)
        cr.clip()
        cr.set_source_rgba(190 / 255, 207 / 255, 1, 0.9)
        for i in range(int(h / s) + 1):
            for j in range(6):
                cr.arc(x + j * s + s / 2, y + i * s + s / 2, s / 2 - 2, 0, 2 * math.pi)
                cr.fill()
        cr.restore()
    if t.get("deco"):
        draw_resource(cr, t["deco"], x, y, w, h, t["deco_mode"])
    unit = w / (195 if compact else 330)
    f = lambda v: v * unit
    heading = L["months"][0 if left else 1]
    text(cr, heading, x + (f(12) if left else w - f(12)), y + f(30), f(20 if not compact else 22), t["font"], True,
         "l" if left else "r")
    text(cr, L["week"], x + (w - f(12) if left else f(12)), y + f(28), f(11 if not compact else 13), t["font"], False,
         "r" if left else "l")
    days = [0, 1, 2] if left else [3, 4, 5, 6]
    numbers = ["28", "29", "30", "1", "2", "3", "4"]
    events = L["events"]
    plan = {0: [0, 1], 1: [2, 4], 2: [0, 3, 6], 3: [5, 1], 4: [7, 2, 4], 5: [6], 6: []}
    top = y + f(44 if not compact else 46)
    rows = 3
    rowh = (y + h - f(8) - top) / rows
    boxes = []
    for i, d in enumerate(days):
        if left:
            boxes.append((x + f(10), top + i * rowh, w - f(20), rowh, d))
        elif i < 2:
            boxes.append((x + f(10), top + i * rowh, w - f(20), rowh, d))
        else:
            half = (w - f(20)) / 2
            boxes.append((x + f(10) + (i - 2) * half, top + 2 * rowh, half, rowh, d))
    for bx, by, bw, bh, d in boxes:
        today = d == 2
        fs = f(11 if not compact else 15)
        if today:
            cr.arc(bx + fs * 0.9, by + fs * 0.9, fs * 0.95, 0, 2 * math.pi)
            fill(cr, t["marker"])
        text(cr, numbers[d], bx + fs * 0.9, by + fs * 1.3, fs, t["curfont"] if today else t["font"], True, "c")
        text(cr, L["days"][d], bx + fs * 2.2, by + fs * 1.3, fs * 0.85, t["font"], False, max_width=bw - fs * 2.4)
        lh = fs * 1.55
        n = int((bh - fs * 2.2) // lh)
        for k in range(n):
            ly = by + fs * 2.0 + (k + 1) * lh
            cr.set_source_rgba(*t["line"])
            cr.set_line_width(max(1, unit * 0.8))
            cr.move_to(bx, ly + 0.5)
            cr.line_to(bx + bw - f(4), ly + 0.5)
            cr.stroke()
            if k < len(plan[d]):
                e = plan[d][k]
                cr.arc(bx + fs * 0.35, ly - fs * 0.42, fs * 0.26, 0, 2 * math.pi)
                fill(cr, CAL_COLOURS[e % 4])
                text(cr, events[e], bx + fs * 0.9, ly - fs * 0.25, fs * 0.82, t["events"], False,
                     max_width=bw - fs * 1.2)
        if d == 0 and left:
            cr.set_source_rgba(*t["font"])
            cr.set_line_width(max(1, unit))
            text(cr, L["overdue"], bx + bw - f(4), by + fs * 1.3, fs * 0.7, t["font"], False, "r")


def week_spread(cr, theme, x, y, w, h, L, compact):
    t = THEMES[theme]
    week_page(cr, t, x, y, w / 2, h, True, L, compact)
    week_page(cr, t, x + w / 2, y, w / 2, h, False, L, compact)
    # The spine's shadow.
    g = cairo.LinearGradient(x + w / 2 - w * 0.03, 0, x + w / 2 + w * 0.03, 0)
    g.add_color_stop_rgba(0, 0, 0, 0, 0)
    g.add_color_stop_rgba(0.5, 0, 0, 0, 0.25)
    g.add_color_stop_rgba(1, 0, 0, 0, 0)
    cr.rectangle(x + w / 2 - w * 0.03, y, w * 0.06, h)
    cr.set_source(g)
    cr.fill()


def screen_tasks(cr, x, y, w, h, L, tablet, scale):
    # The week spread dimmed behind, the overdue list in front as on a tablet popover or phone sheet.
    week_spread(cr, "default", x, y, w, h, L, not tablet)
    cr.rectangle(x, y, w, h)
    fill(cr, (0, 0, 0, 0.35))
    if tablet:
        px, py, pw, ph = x + w * 0.06, y + h * 0.12, w * 0.46, h * 0.8
    else:
        px, py, pw, ph = x + w * 0.04, y + h * 0.08, w * 0.92, h * 0.9
    rounded(cr, px, py, pw, ph, 12 * scale)
    fill(cr, rgb(242, 242, 247))
    bar = 44 * scale
    text(cr, L["tasks_title"], px + pw / 2, py + bar * 0.65, 16 * scale, BLACK, True, "c")
    text(cr, "OK" if L is TEXTS["en"] else "Gereed", px + pw - 12 * scale, py + bar * 0.65, 15 * scale,
         rgb(0, 122, 255), True, "r")
    row = 54 * scale
    ry = py + bar + 8 * scale
    rounded(cr, px + 10 * scale, ry, pw - 20 * scale, row * len(L["tasks"]), 10 * scale)
    fill(cr, WHITE)
    for i, (title, done, colour) in enumerate(L["tasks"]):
        top = ry + i * row
        if i:
            cr.rectangle(px + 48 * scale, top, pw - 58 * scale, max(1, 0.6 * scale))
            fill(cr, rgb(200, 200, 205))
        cx, cy = px + 30 * scale, top + row / 2
        cr.set_line_width(1.6 * scale)
        cr.arc(cx, cy, 9 * scale, 0, 2 * math.pi)
        if done:
            fill(cr, rgb(53, 170, 242))
            cr.set_source_rgba(*WHITE)
            cr.move_to(cx - 4 * scale, cy)
            cr.line_to(cx - 1 * scale, cy + 3.5 * scale)
            cr.line_to(cx + 4.5 * scale, cy - 3.5 * scale)
            cr.stroke()
        else:
            cr.set_source_rgba(*rgb(53, 170, 242))
            cr.stroke()
        tx = px + 48 * scale
        if HIGHLIGHTS[colour]:
            cr.rectangle(tx - 3 * scale, top + 9 * scale, min(pw * 0.62, 15 * scale + 8.2 * scale * len(title)),
                         19 * scale)
            fill(cr, HIGHLIGHTS[colour])
        col = rgb(150, 150, 155) if done else BLACK
        adv = text(cr, title, tx, top + 24 * scale, 14 * scale, col, False, max_width=pw - 70 * scale)
        if done:
            cr.rectangle(tx, top + 19 * scale, adv, max(1, 1.2 * scale))
            fill(cr, col)
        overdue = i in (1, 3)
        text(cr, L["due"][i], tx, top + 42 * scale, 11 * scale, rgb(220, 50, 50) if overdue else rgb(120, 120, 128))


def screen_themes(cr, x, y, w, h, L, tablet, names, themes, dark):
    cr.rectangle(x, y, w, h)
    fill(cr, rgb(28, 28, 30) if dark else rgb(242, 242, 247))
    cols = 2
    pad = w * 0.04
    cw = (w - pad * 3) / cols
    rows = 2
    ch = (h - pad * 3) / rows
    label_h = ch * (0.14 if tablet else 0.1)
    for i, theme in enumerate(themes):
        cx = x + pad + (i % cols) * (cw + pad)
        cy = y + pad + (i // cols) * (ch + pad)
        sh = ch - label_h
        cr.save()
        rounded(cr, cx, cy, cw, sh, 8)
        cr.clip()
        week_spread(cr, theme, cx, cy, cw, sh, L, not tablet)
        cr.restore()
        text(cr, names[i], cx + cw / 2, cy + sh + label_h * 0.7, label_h * 0.5, WHITE if dark else BLACK, True, "c",
             max_width=cw, fit=label_h * 0.5)


def screen_month(cr, x, y, w, h, L, tablet, scale):
    t = THEMES["default"]
    draw_resource(cr, t["right"], x, y, w, h)
    text(cr, L["month_title"], x + w / 2, y + 64 * scale, 26 * scale, BLACK, True, "c")
    top = y + 84 * scale
    cw = (w - 20 * scale) / 7
    for i, s in enumerate(L["short"]):
        text(cr, s, x + 10 * scale + cw * (i + 0.5), top + 14 * scale, 12 * scale, rgb(110, 110, 115), True, "c")
    ch = min(cw * 1.05, (y + h - top - 40 * scale) / 6)
    start = 3  # 1 May 2025 is a Thursday
    dots = {1: 2, 2: 1, 5: 3, 6: 1, 8: 2, 9: 1, 12: 1, 13: 2, 15: 3, 16: 1, 19: 2, 20: 1, 22: 1, 23: 2, 26: 1,
            27: 3, 29: 1, 30: 2}
    for d in range(1, 32):
        k = start + d - 1
        r, c = divmod(k, 7)
        cx = x + 10 * scale + cw * (c + 0.5)
        cy = top + 30 * scale + ch * r + ch * 0.4
        if d == 14:
            cr.arc(cx, cy - 5 * scale, 15 * scale, 0, 2 * math.pi)
            fill(cr, rgb(230, 70, 60))
        col = WHITE if d == 14 else (rgb(150, 150, 155) if c >= 5 else BLACK)
        text(cr, str(d), cx, cy, 15 * scale, col, d == 14, "c")
        n = dots.get(d, 0)
        for j in range(n):
            cr.arc(cx + (j - (n - 1) / 2) * 8 * scale, cy + 12 * scale, 2.6 * scale, 0, 2 * math.pi)
            fill(cr, CAL_COLOURS[(d + j) % 4])
    # The menu bar on top.
    cr.rectangle(x, y, w, 30 * scale)
    fill(cr, (0, 0, 0, 0.85))
    for i in range(5):
        cr.set_source_rgba(1, 1, 1, 0.9)
        cr.set_line_width(1.4 * scale)
        cr.rectangle(x + 14 * scale + i * 30 * scale, y + 9 * scale, 14 * scale, 12 * scale)
        cr.stroke()


def screen_widgets(cr, x, y, w, h, L, tablet, scale):
    g = cairo.LinearGradient(x, y, x + w, y + h)
    g.add_color_stop_rgba(0, *rgb(92, 130, 180))
    g.add_color_stop_rgba(1, *rgb(60, 64, 120))
    cr.rectangle(x, y, w, h)
    cr.set_source(g)
    cr.fill()
    ww = min(w * 0.9, 360 * scale)
    wx = x + (w - ww) / 2
    wy = y + (h * 0.18 if tablet else h * 0.12)
    rows = L["widget_rows"]
    wh = 80 * scale + len(rows) * 34 * scale
    rounded(cr, wx, wy, ww, wh, 14 * scale)
    fill(cr, (1, 1, 1, 0.92))
    text(cr, L["widget_title"], wx + 14 * scale, wy + 22 * scale, 11 * scale, rgb(120, 120, 128), True)
    text(cr, L["widget_date"], wx + 14 * scale, wy + 46 * scale, 16 * scale, BLACK, True, max_width=ww * 0.62)
    # The new-event button.
    bx = wx + ww - 14 * scale
    cr.arc(bx - 12 * scale, wy + 40 * scale, 12 * scale, 0, 2 * math.pi)
    fill(cr, rgb(0, 122, 255))
    cr.set_source_rgba(*WHITE)
    cr.set_line_width(2 * scale)
    cr.move_to(bx - 18 * scale, wy + 40 * scale)
    cr.line_to(bx - 6 * scale, wy + 40 * scale)
    cr.move_to(bx - 12 * scale, wy + 34 * scale)
    cr.line_to(bx - 12 * scale, wy + 46 * scale)
    cr.stroke()
    for i, (time, title) in enumerate(rows):
        ry = wy + 70 * scale + i * 34 * scale
        cr.rectangle(wx + 14 * scale, ry, 4 * scale, 24 * scale)
        fill(cr, CAL_COLOURS[i % 4])
        text(cr, time, wx + 26 * scale, ry + 17 * scale, 13 * scale, rgb(90, 90, 96))
        text(cr, title, wx + 80 * scale, ry + 17 * scale, 14 * scale, BLACK, False, max_width=ww - 96 * scale)
    # A second, smaller widget: the day's number.
    sy = wy + wh + 16 * scale
    sw = 150 * scale
    rounded(cr, wx, sy, sw, sw, 14 * scale)
    fill(cr, (1, 1, 1, 0.92))
    text(cr, L["days"][2].upper()[:3], wx + 14 * scale, sy + 28 * scale, 13 * scale, rgb(230, 70, 60), True)
    text(cr, "30", wx + 14 * scale, sy + 80 * scale, 48 * scale, BLACK, True)
    text(cr, L["widget_rows"][0][1], wx + 14 * scale, sy + 110 * scale, 12 * scale, rgb(90, 90, 96), False,
         max_width=sw - 24 * scale)
    text(cr, L["widget_new"], wx + 14 * scale, sy + 130 * scale, 12 * scale, rgb(0, 122, 255), False,
         max_width=sw - 24 * scale)


def draw_screen(cr, base, x, y, w, h, L, tablet):
    scale = w / (760 if tablet else 390)
    if base == "first ad":
        week_spread(cr, "cherry" if L is TEXTS["nl"] else "default", x, y, w, h, L, not tablet)
    elif base == "tasks":
        screen_tasks(cr, x, y, w, h, L, tablet, scale)
    elif base == "themes light":
        screen_themes(cr, x, y, w, h, L, tablet, L["themes_light"], ["default", "blue", "palm", "cherry"], False)
    elif base == "themes dark":
        screen_themes(cr, x, y, w, h, L, tablet, L["themes_dark"],
                      ["spacegray", "dark", "defaultdark", "cherrydark"], True)
    elif base == "month":
        screen_month(cr, x, y, w, h, L, tablet, scale if tablet else scale)
    elif base == "widgets":
        screen_widgets(cr, x, y, w, h, L, tablet, scale * (0.8 if tablet else 1))


# --- one carousel image -----------------------------------------------------------------

def make(base, device, lang):
    d = DEVICES[device]
    W, H = d["size"]
    L = TEXTS[lang]
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    cr = cairo.Context(s)
    radius = W * (0.03 if d["tablet"] else 0.06)
    rounded(cr, 0, 0, W, H, radius)
    cr.clip()
    cr.set_source_rgba(*BRAND)
    cr.paint()

    caption = L["captions"][BASES.index(base)].split("\n")
    size = W * (0.042 if d["tablet"] else 0.068)
    top = H * (0.085 if d["tablet"] else 0.075)
    for i, line in enumerate(caption):
        text(cr, line, W / 2, top + i * size * 1.25, size, WHITE, True, "c", max_width=W * 0.92, fit=size)
    cap_bottom = top + (len(caption) - 1) * size * 1.25 + size * 0.9

    # The screen with its rounded glass and bezel.
    avail_h = H - cap_bottom - H * 0.02
    if d["tablet"]:
        sh = avail_h - 2 * W * 0.86 * 0.025 - H * 0.02
        sw = sh / d["screen"]
        sw = min(sw, W * 0.86)
        sh = sw * d["screen"]
    else:
        sw = W * 0.74
        sh = sw * d["screen"]
        if sh > avail_h:
            sh = avail_h
            sw = sh / d["screen"]
    sx = (W - sw) / 2
    sy = cap_bottom + H * 0.02
    bezel = sw * (0.025 if d["tablet"] else 0.04)
    corner = sw * (0.045 if d["tablet"] or not d["notch"] else 0.13)
    rounded(cr, sx - bezel, sy - bezel, sw + 2 * bezel, sh + 2 * bezel + (0 if d["notch"] or d["tablet"] else 0),
            corner + bezel)
    fill(cr, rgb(18, 18, 20))
    cr.save()
    rounded(cr, sx, sy, sw, sh, corner if d["notch"] else corner * 0.4)
    cr.clip()
    # The status bar: black above the planner's pages, as the window is painted.
    bar = sw * (0.11 if d["notch"] else (0.05 if not d["tablet"] else 0.03))
    cr.rectangle(sx, sy, sw, bar)
    fill(cr, BLACK if base != "widgets" else (0, 0, 0, 0))
    k = bar / (44 if d["notch"] else 20)
    if base == "widgets":
        draw_screen(cr, base, sx, sy, sw, sh, L, d["tablet"])
        status_bar(cr, sx, sy + (bar - 20 * k) / 2 if d["notch"] else sy, sw, k * (0.9 if d["notch"] else 1), False)
    else:
        status_bar(cr, sx + (sw * 0.04 if d["notch"] else 0), sy + (bar - 20 * k) / 2 + 3 * k if d["notch"] else sy,
                   sw - (sw * 0.08 if d["notch"] else 0), k, False)
        draw_screen(cr, base, sx, sy + bar, sw, sh - bar, L, d["tablet"])
    cr.restore()
    if d["notch"]:
        nw, nh = sw * 0.42, sw * 0.07
        rounded(cr, sx + (sw - nw) / 2, sy - 1, nw, nh, nh * 0.45)
        fill(cr, rgb(18, 18, 20))
        rounded(cr, sx + sw * 0.33, sy + sh - sw * 0.03, sw * 0.34, sw * 0.012, sw * 0.006)
        fill(cr, (1, 1, 1, 0.8) if base in ("themes dark", "widgets") else (0, 0, 0, 0.7))
    s.flush()
    return s


def to_pil(surface):
    w, h = surface.get_width(), surface.get_height()
    buf = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, surface.get_stride())[:, :w * 4]
    bgra = buf.reshape(h, w, 4).astype(np.float64)
    a = bgra[:, :, 3:4] / 255
    rgb_ = np.where(a > 0, bgra[:, :, [2, 1, 0]] / np.maximum(a, 1e-6), 0)
    out = np.concatenate([np.clip(rgb_, 0, 255), bgra[:, :, 3:4]], axis=2)
    return Image.fromarray((out + 0.5).astype(np.uint8), "RGBA")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", default=OUT)
    p.add_argument("--only", default=None)
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    total = 0
    for base in BASES:
        if args.only and base != args.only:
            continue
        for device in DEVICES:
            for lang, suffix in (("en", ""), ("nl", " NL")):
                name = "%s %s%s rounded.png" % (base, device, suffix)
                im = to_pil(make(base, device, lang))
                # A palette keeps the files small; the paper's grain survives dithering.
                im = im.quantize(colors=160, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.FLOYDSTEINBERG)
                path = os.path.join(args.out, name)
                im.save(path, optimize=True)
                total += os.path.getsize(path)
    print("%d KB written to %s" % (total // 1024, args.out))


if __name__ == "__main__":
    sys.exit(main())
