/*
 * Implements an editable text control on top of TextBuffer, which holds the committed text, caret
 * and selection as byte offsets. Typing, deleting and pasting change the buffer only after
 * shouldChangeText agrees, then go through changed(), which scrolls, redraws and notifies. Text
 * still being composed stays in m_marked and is merged in only for layout. Caret placement, hit
 * testing and drawing each build a fresh Pango layout from that merged text and share m_scroll, so
 * they use the same positions. Having focus needs both m_focused and KeyboardFocus naming this
 * view.
 */
#include "platform/ui/controls/TextInputView.h"

#include "platform/ui/Touch.h"
#include "platform/ui/controls/Clipboard.h"
#include "platform/ui/controls/KeyboardFocus.h"

#include <pango/pango.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace ui {

TextInputView::TextInputView() = default;

TextInputView::~TextInputView() = default;

void TextInputView::setText(const std::string& text) {
    std::string clean = text;
    if (!isMultiLine())
        std::replace(clean.begin(), clean.end(), '\n', ' ');
    // The buffer is set directly, without shouldChangeText or changed(), so setting the text
    // inside a change callback does not call it again.
    m_buffer.setText(clean);
    m_marked.clear();
    keepCaretVisible();
    setNeedsDisplay();
}

void TextInputView::setFont(const Font& font) {
    m_font = font;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void TextInputView::setTextColor(const foundation::Color& color) {
    m_textColor = color;
    setNeedsDisplay();
}

void TextInputView::setTextAlignment(TextAlignment alignment) {
    m_alignment = alignment;
    setNeedsDisplay();
}

// ------------------------------------------------------------------ focus

bool TextInputView::isFirstResponder() const { return m_focused && KeyboardFocus::current().get() == this; }

bool TextInputView::becomeFirstResponder() {
    if (isFirstResponder())
        return true;
    // The delegate is asked before the previous holder is disturbed, so a refusal here leaves the
    // focus where it was. If the previous holder then refuses to resign, this view has not yet
    // marked itself focused.
    if (!canBecomeFirstResponder() || !shouldBeginEditing())
        return false;
    if (auto previous = KeyboardFocus::current(); previous && previous.get() != this)
        if (!previous->resignFirstResponder())
            return false;
    auto self = std::static_pointer_cast<TextInputView>(shared_from_this());
    KeyboardFocus::setCurrent(self);
    m_focused = true;
    // Without a window the focus is still taken; didMoveToWindow attaches the keyboard once there
    // is one.
    if (auto w = window())
        KeyboardFocus::attach(*w);
    setNeedsDisplay();
    didBeginEditing();
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextInputView::resignFirstResponder() {
    if (!isFirstResponder())
        return true;
    if (!shouldEndEditing())
        return false;
    forceResign();
    return true;
}

// Gives up focus without asking shouldEndEditing: resignFirstResponder asks before calling this,
// while losing the window does not ask.
void TextInputView::forceResign() {
    if (!m_focused)
        return;
    auto keep = shared_from_this();
    // Uncommitted input-method text is dropped, as when a field loses focus mid-composition.
    m_marked.clear();
    // Cleared before the callbacks, so a nested call returns at the top and didEndEditing runs
    // once.
    m_focused = false;
    if (KeyboardFocus::current().get() == this)
        KeyboardFocus::setCurrent(nullptr);
    setNeedsDisplay();
    didEndEditing();
    sendActionsForControlEvents(ControlEventEditingDidEnd);
}

void TextInputView::didMoveToWindow() {
    if (auto w = window()) {
        if (m_focused)
            KeyboardFocus::attach(*w);
    } else if (m_focused) {
        // A field taken off screen cannot keep the keyboard.
        forceResign();
    }
}

// ------------------------------------------------------------------ editing

std::string TextInputView::capitalized(const std::string& typed) const {
    bool upper = false;
    switch (m_capitalization) {
    case TextAutocapitalizationType::None:
        return typed;
    case TextAutocapitalizationType::AllCharacters:
        upper = true;
        break;
    case TextAutocapitalizationType::Sentences:
        upper = m_buffer.atSentenceStart();
        break;
    case TextAutocapitalizationType::Words: {
        size_t s = m_buffer.selectionStart();
        // Testing for zero first avoids reading before the text. After "hello " the caret is at 6
        // and byte 5 is a space, so a typed "w" becomes "W".
        upper = s == 0 || m_buffer.text()[s - 1] == ' ' || m_buffer.text()[s - 1] == '\n';
        break;
    }
    }
    if (!upper)
        return typed;
    // Only the first letter of what was typed (as a shifted key would give it).
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(typed);
    if (u.isEmpty())
        return typed;
    UChar32 first = u.char32At(0);
    if (!u_islower(first))
        return typed;
    icu::UnicodeString out;
    out.append(u_toupper(first));
    // A character outside the basic plane takes two UTF-16 units, so the rest starts after
    // U16_LENGTH units; starting at 1 would leave half a pair behind.
    out.append(u, U16_LENGTH(first), u.length() - U16_LENGTH(first));
    if (m_capitalization == TextAutocapitalizationType::AllCharacters)
        out.toUpper();
    std::string result;
    out.toUTF8String(result);
    return result;
}

bool TextInputView::replaceSelection(const std::string& text) {
    // Cleaning comes before the question, so the delegate sees the text that would be stored. In a
    // single-line input, a pasted "a", newline, "b" is offered as "a b".
    std::string clean = TextBuffer::sanitize(text);
    if (!isMultiLine()) {
        std::replace(clean.begin(), clean.end(), '\n', ' ');
        std::replace(clean.begin(), clean.end(), '\r', ' ');
    }
    size_t s = m_buffer.selectionStart(), e = m_buffer.selectionEnd();
    // The range is a start and a length in bytes: a selection from 2 to 5 is reported as 2 and 3.
    // A refusal returns before the buffer is touched.
    if (!shouldChangeText(s, e - s, clean))
        return false;
    m_buffer.insert(clean);
    changed();
    return true;
}

// Runs after an edit made through replaceSelection or the delete keys. The scroll is settled
// before textDidChange and the control event, so a listener that asks for caretRect gets the new
// place.
void TextInputView::changed() {
    keepCaretVisible();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
    textDidChange();
    sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextInputView::insertText(const std::string& utf8) {
    if (!m_editable)
        return;
    // The committed text takes the place of the composition; marked text left here would be shown
    // beside it.
    m_marked.clear();
    replaceSelection(capitalized(utf8));
}

void TextInputView::setMarkedText(const std::string& utf8) {
    m_marked = TextBuffer::sanitize(utf8);
    setNeedsDisplay();
}

void TextInputView::setSelectedRange(size_t start, size_t end) {
    m_buffer.select(start, end);
    keepCaretVisible();
    setNeedsDisplay();
}

void TextInputView::copy() {
    if (m_buffer.hasSelection())
        Clipboard::generalPasteboard().setString(m_buffer.selectedText());
}

void TextInputView::cut() {
    if (!m_buffer.hasSelection() || !m_editable)
        return;
    // Copied first, because replaceSelection removes the selected text. If the removal is refused,
    // the copy stays on the clipboard.
    Clipboard::generalPasteboard().setString(m_buffer.selectedText());
    replaceSelection("");
}

void TextInputView::paste() {
    if (!m_editable)
        return;
    // Pasted text skips capitalized(), so it keeps its own letter case. With no string on the
    // clipboard nothing changes.
    if (auto text = Clipboard::generalPasteboard().string())
        replaceSelection(*text);
}

bool TextInputView::handleKey(const KeyEvent& event) {
    if (!event.down || !isFirstResponder())
        return false;
    const std::string& k = event.key;
    auto redraw = [this] {
        keepCaretVisible();
        setNeedsDisplay();
        return true;
    };
    if (event.control) {
        if (k == "A")
            return m_buffer.selectAll(), redraw();
        if (k == "C")
            return copy(), true;
        if (k == "X")
            return cut(), true;
        if (k == "V")
            return paste(), true;
        return false;
    }
    if (k == "Left")
        return m_buffer.moveLeft(event.shift), redraw();
    if (k == "Right")
        return m_buffer.moveRight(event.shift), redraw();
    if (k == "Home")
        return (isMultiLine() ? m_buffer.moveToLineStart(event.shift) : m_buffer.moveToStart(event.shift)), redraw();
    if (k == "End")
        return (isMultiLine() ? m_buffer.moveToLineEnd(event.shift) : m_buffer.moveToEnd(event.shift)), redraw();
    if (k == "Up" || k == "Down") {
        if (!isMultiLine())
            return false;
        moveVertically(k == "Up" ? -1 : 1, event.shift);
        return redraw();
    }
    if (k == "Backspace" || k == "Delete") {
        if (!m_editable)
            return true;
        // While composing, the key drops the whole marked text and leaves the committed text
        // alone.
        if (!m_marked.empty()) {
            m_marked.clear();
            return redraw();
        }
        size_t s = m_buffer.selectionStart(), e = m_buffer.selectionEnd();
        // With no selection, the range is stretched from the caret to the neighbouring boundary.
        // If it stays empty there is nothing to delete, and the key still counts as taken without
        // the delegate being asked.
        if (s == e) {
            if (k == "Backspace")
                s = m_buffer.previousBoundary(s);
            else
                e = m_buffer.nextBoundary(e);
        }
        if (s == e || !shouldChangeText(s, e - s, ""))
            return true;
        m_buffer.select(s, e);
        m_buffer.deleteBackward();
        changed();
        return true;
    }
    if (k == "Return" || k == "Keypad Enter") {
        if (isMultiLine())
            insertText("\n");
        else
            returnPressed();
        return true;
    }
    if (k == "Escape" && !m_marked.empty()) {
        m_marked.clear();
        return redraw();
    }
    return false;
}

// ------------------------------------------------------------------ geometry

std::string TextInputView::displayText() const {
    if (m_marked.empty())
        return m_buffer.text();
    std::string t = m_buffer.text();
    // With text abcd, caret 2 and marked text xy, the layout shows abxycd while the buffer still
    // holds abcd.
    t.insert(m_buffer.caret(), m_marked);
    return t;
}

std::unique_ptr<TextLayout> TextInputView::makeLayout() const {
    TextLayout::Options o;
    o.font = m_font;
    o.textColor = m_textColor;
    o.alignment = m_alignment;
    if (isMultiLine()) {
        o.width = std::max(1.0, textRect().width());
        o.numberOfLines = 0;
        o.lineBreakMode = LineBreakMode::ByWordWrapping;
    } else {
        // Width 0 leaves the line unwrapped at its full length; m_scroll.x then moves it under the
        // clip set in drawRect.
        o.width = 0;
        o.numberOfLines = 1;
        o.lineBreakMode = LineBreakMode::ByClipping;
    }
    AttributedString s(displayText());
    if (!m_marked.empty())
        s.addAttribute(AttributeName::ForegroundColor, foundation::Color::systemBlue(),
                       Range{m_buffer.caret(), m_marked.size()});
    return std::make_unique<TextLayout>(s, o);
}

namespace {
Rect pangoRect(const PangoRectangle& r) {
    return {double(r.x) / PANGO_SCALE, double(r.y) / PANGO_SCALE, double(r.width) / PANGO_SCALE,
            double(r.height) / PANGO_SCALE};
}
} // namespace

Rect TextInputView::caretRect() const {
    auto layout = makeLayout();
    PangoRectangle pos;
    // The caret stands after the marked text, which displayText puts in at the buffer's caret.
    // With caret 2 and 3 marked bytes the index is 5.
    size_t index = m_buffer.caret() + m_marked.size();
    pango_layout_index_to_pos(layout->pangoLayout(), int(index), &pos);
    Rect r = pangoRect(pos);
    Rect tr = textRect();
    double h = r.height() > 0 ? r.height() : m_font.lineHeight();
    return {tr.x() + r.x() - m_scroll.x, tr.y() + r.y() - m_scroll.y, 2, h};
}

size_t TextInputView::offsetForPoint(Point p) const {
    auto layout = makeLayout();
    Rect tr = textRect();
    double x = p.x - tr.x() + m_scroll.x, y = p.y - tr.y() + m_scroll.y;
    // A point above or below the text counts as on the first or last line. The inner max keeps the
    // upper bound from falling under 0, as std::clamp needs bounds in order.
    y = std::clamp(y, 0.0, std::max(0.0, layout->size().height - 1));
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout->pangoLayout(), int(x * PANGO_SCALE), int(y * PANGO_SCALE), &index, &trailing);
    size_t offset = size_t(std::max(0, index));
    // `trailing` counts characters after the index (a grapheme's worth).
    for (int i = 0; i < trailing; ++i)
        offset = m_buffer.nextBoundary(offset);
    // Taps land on the committed text only.
    return std::min(offset, m_buffer.text().size());
}

void TextInputView::moveVertically(int lines, bool extend) {
    Rect c = caretRect();
    Point target{c.x() + 1, c.midY() + lines * m_font.lineHeight()};
    if (target.y < textRect().y() - m_scroll.y) {
        m_buffer.setCaret(0, extend);
        return;
    }
    m_buffer.setCaret(offsetForPoint(target), extend);
}

void TextInputView::keepCaretVisible() {
    Rect tr = textRect();
    if (tr.width() <= 0)
        return;
    Rect c = caretRect();
    if (isMultiLine()) {
        if (c.minY() < tr.minY())
            m_scroll.y -= tr.minY() - c.minY();
        else if (c.maxY() > tr.maxY())
            m_scroll.y += c.maxY() - tr.maxY();
        m_scroll.y = std::max(0.0, m_scroll.y);
    } else {
        // caretRect already has the scroll taken off, so the overshoot is simply added: a caret
        // ending at 202 in a text area ending at 192 scrolls 10 further.
        if (c.minX() < tr.minX())
            m_scroll.x -= tr.minX() - c.minX();
        else if (c.maxX() > tr.maxX())
            m_scroll.x += c.maxX() - tr.maxX();
        m_scroll.x = std::max(0.0, m_scroll.x);
    }
}

// ------------------------------------------------------------------ touches

void TextInputView::touchDown(Point location) {
    // A drag selects only in a view that already has focus; otherwise the touch waits for
    // touchUpInside to take focus.
    m_selectingByDrag = isFirstResponder();
    if (m_selectingByDrag) {
        m_buffer.setCaret(offsetForPoint(location));
        setNeedsDisplay();
    }
}

void TextInputView::touchesMoved(const TouchSet& touches, const Event& event) {
    Control::touchesMoved(touches, event);
    if (m_selectingByDrag && !touches.empty()) {
        m_buffer.setCaret(offsetForPoint(touches.front()->locationInView(this)), true);
        keepCaretVisible();
        setNeedsDisplay();
    }
}

void TextInputView::touchUpInside(Point location) {
    if (!isFirstResponder()) {
        if (!becomeFirstResponder())
            return;
        m_buffer.setCaret(offsetForPoint(location));
    } else if (!m_buffer.hasSelection()) {
        m_buffer.setCaret(offsetForPoint(location));
    }
    m_selectingByDrag = false;
    keepCaretVisible();
    setNeedsDisplay();
}

// ------------------------------------------------------------------ drawing

void TextInputView::drawRect(GraphicsContext& ctx, const Rect&) {
    // The background comes before the clip, which would otherwise cut off a border drawn around
    // the text area.
    drawBackground(ctx);
    Rect tr = textRect();
    ScopedGState state(ctx);
    ctx.clipToRect(tr.insetBy(-2, -1));
    if (text().empty() && m_marked.empty()) {
        std::string placeholder = placeholderText();
        if (!placeholder.empty()) {
            TextLayout::Options o;
            o.font = m_font;
            o.textColor = placeholderColor();
            o.width = tr.width();
            o.numberOfLines = isMultiLine() ? 0 : 1;
            TextLayout p(AttributedString(placeholder), o);
            double y = isMultiLine() ? tr.y() : tr.y() + (tr.height() - p.size().height) / 2;
            ctx.drawText(p, {tr.x(), y});
        }
    } else {
        auto layout = makeLayout();
        double y = isMultiLine() ? tr.y() : tr.y() + (tr.height() - layout->size().height) / 2;
        Point origin{tr.x() - m_scroll.x, y - m_scroll.y};
        if (isFirstResponder() && m_buffer.hasSelection()) {
            ctx.setFillColor(foundation::Color(0.0, 0.48, 1.0, 0.25));
            // One rectangle per line of the selection.
            PangoLayout* pl = layout->pangoLayout();
            int lines = pango_layout_get_line_count(pl);
            for (int i = 0; i < lines; ++i) {
                PangoLayoutLine* line = pango_layout_get_line_readonly(pl, i);
                size_t ls = size_t(line->start_index), le = ls + size_t(line->length);
                size_t s = std::max(ls, m_buffer.selectionStart()), e = std::min(le, m_buffer.selectionEnd());
                // An empty line inside the selection has s equal to e but still gets a mark for
                // its break. In "ab", two newlines, "cd" with bytes 0 to 5 selected, the middle
                // line has ls, le, s and e all at 3, so it is drawn 4 wide.
                if (s >= e && !(s == e && s == le && m_buffer.selectionEnd() > le))
                    continue;
                PangoRectangle a, b;
                pango_layout_index_to_pos(pl, int(s), &a);
                pango_layout_index_to_pos(pl, int(e), &b);
                double x0 = double(a.x) / PANGO_SCALE, x1 = double(b.x) / PANGO_SCALE;
                if (e == le && m_buffer.selectionEnd() > le)
                    x1 += 4; // the selected line break
                ctx.fillRect({origin.x + x0, origin.y + double(a.y) / PANGO_SCALE, x1 - x0, double(a.height) / PANGO_SCALE});
            }
        }
        ctx.drawText(*layout, origin);
        if (!m_marked.empty()) {
            PangoRectangle a, b;
            pango_layout_index_to_pos(layout->pangoLayout(), int(m_buffer.caret()), &a);
            pango_layout_index_to_pos(layout->pangoLayout(), int(m_buffer.caret() + m_marked.size()), &b);
            double base = origin.y + double(a.y + a.height) / PANGO_SCALE - 1;
            ctx.setStrokeColor(foundation::Color::systemBlue());
            ctx.setLineWidth(1);
            ctx.strokeLine({origin.x + double(a.x) / PANGO_SCALE, base}, {origin.x + double(b.x) / PANGO_SCALE, base});
        }
    }
    if (isFirstResponder() && !m_buffer.hasSelection()) {
        Rect c = caretRect();
        // caretRect measures from the top of the text area, while a single line is drawn centred,
        // so the caret is centred here too.
        if (!isMultiLine())
            c.origin.y = tr.y() + (tr.height() - c.height()) / 2;
        ctx.setFillColor(foundation::Color::systemBlue());
        ctx.fillRect(c);
    }
}

} // namespace ui
