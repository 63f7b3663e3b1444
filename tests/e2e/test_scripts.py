"""Titles in every script on the week spread, in English, German and Dutch: Chinese, Japanese, Korean and emoji
drawn with their own glyphs, and Arabic and Hebrew entries that start with their time like every other entry."""

from harness import PlannerTestCase, hue_of, make_calendar, write_event

TITLES = ["会议 项目评审", "東京で打ち合わせ 🍣", "회의 준비", "🎉🎂 Party 👍🏽", "اجتماع الفريق", "פגישת צוות", "Dentist"]


class Scripts(PlannerTestCase):

    def setUp(self):
        super().setUp()
        work = make_calendar(self.store, "work", "Work", "#2E7D32")
        for i, title in enumerate(TITLES):
            write_event(work, f"t{i}", title, f"20261216T{9 + i:02d}0000", f"20261216T{9 + i:02d}3000")

    def entry_rows(self, img):
        """(top, bottom, dot's right edge) of each entry marker on the left page, top to bottom."""
        px = img.load()
        w, h = img.size
        rows, start, right = [], None, 0
        for y in range(h // 2, h):
            xs = [x for x in range(0, w // 8) if hue_of(px[x, y]) == "green"]
            if xs and start is None:
                start, right = y, 0
            if xs:
                right = max(right, max(xs))
            if not xs and start is not None:
                rows.append((start, y, right))
                start = None
        return rows

    def ink_span(self, img, top, bottom, x0):
        """The leftmost and rightmost columns of dark ink right of x0 on a row."""
        px = img.load()
        w = img.size[0] // 2  # the left page
        cols = [x for x in range(x0 + 2, w) for y in range(top - 6, bottom + 8)
                if sum(px[x, y]) < 300]
        return (min(cols), max(cols)) if cols else (None, None)

    def test_every_script_in_en_de_and_nl(self):
        for lang, locale in (("en", "en_GB.UTF-8"), ("de", "de_DE.UTF-8"), ("nl", "nl_NL.UTF-8")):
            with self.subTest(lang):
                self.env.update({"LANG": locale, "LANGUAGE": lang})
                self.start_app()
                img = self.screenshot(f"week-{lang}")
                rows = self.entry_rows(img)
                self.assertEqual(len(rows), len(TITLES), f"{lang}: {len(rows)} entries seen")
                spans = [self.ink_span(img, top, bottom, right) for top, bottom, right in rows]
                starts = [s for s, _ in spans]
                self.assertNotIn(None, starts)
                # Every entry starts at the same place, with its time: right-to-left titles too.
                self.assertLessEqual(max(starts) - min(starts), 2, f"{lang}: entries start at {starts}")
                # Lines keep their rhythm whatever font draws them (no line grows by a fallback font's height).
                gaps = [b[0] - a[0] for a, b in zip(rows, rows[1:])]
                self.assertLessEqual(max(gaps) - min(gaps), 3, f"{lang}: entries are {gaps} apart")
                self.app.terminate()
                self.app.wait(10)
