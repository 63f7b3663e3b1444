/*
 * Edits UTF-8 text by byte offset while keeping caret and anchor between whole code points. Text
 * enters through sanitize, in setText and insert, so the boundary steps need only skip
 * continuation bytes. Cursor moves go through setCaret, and deleting a selection is an insert of
 * nothing.
 */
#include "platform/ui/controls/TextBuffer.h"

#include <algorithm>

namespace ui {

namespace {
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
} // namespace

std::string TextBuffer::sanitize(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = in[i];
        // The high bits of the lead byte give the length; 0 marks a stray continuation byte or an
        // invalid lead.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = isContinuation(in[i + k]);
        if (ok && len > 1) {
            // Overlong forms and surrogates are not characters.
            uint32_t cp = c & (0x7F >> len);
            for (size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (in[i + k] & 0x3F);
            // The smallest code point that needs each length: C0 80 decodes to 0, below 0x80, so
            // it is rejected.
            static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= minimum[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok && c == 0)
            ok = false;
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Advances a single byte so the following ones get their own try: E2 82 41 becomes two
            // U+FFFD and an A.
            ++i;
        }
    }
    return out;
}

void TextBuffer::setText(const std::string& text) {
    m_text = sanitize(text);
    m_caret = m_anchor = m_text.size();
}

std::string TextBuffer::selectedText() const { return m_text.substr(selectionStart(), selectionEnd() - selectionStart()); }

size_t TextBuffer::previousBoundary(size_t offset) const {
    offset = std::min(offset, m_text.size());
    if (offset == 0)
        return 0;
    --offset;
    while (offset > 0 && isContinuation(m_text[offset]))
        --offset;
    return offset;
}

size_t TextBuffer::nextBoundary(size_t offset) const {
    if (offset >= m_text.size())
        return m_text.size();
    ++offset;
    while (offset < m_text.size() && isContinuation(m_text[offset]))
        ++offset;
    return offset;
}

void TextBuffer::setCaret(size_t offset, bool extend) {
    offset = std::min(offset, m_text.size());
    while (offset > 0 && offset < m_text.size() && isContinuation(m_text[offset]))
        --offset;
    m_caret = offset;
    if (!extend)
        m_anchor = offset;
}

// The first call moves both ends, the second just the caret, so start may lie after end.
void TextBuffer::select(size_t start, size_t end) {
    setCaret(start);
    setCaret(end, true);
}

void TextBuffer::insert(const std::string& text) {
    std::string clean = sanitize(text);
    size_t s = selectionStart(), e = selectionEnd();
    m_text.replace(s, e - s, clean);
    // Uses the repaired length, which can exceed the input's, as one bad byte becomes three.
    m_caret = m_anchor = s + clean.size();
}

bool TextBuffer::deleteBackward() {
    if (hasSelection()) {
        insert("");
        return true;
    }
    if (m_caret == 0)
        return false;
    size_t p = previousBoundary(m_caret);
    m_text.erase(p, m_caret - p);
    m_caret = m_anchor = p;
    return true;
}

bool TextBuffer::deleteForward() {
    if (hasSelection()) {
        insert("");
        return true;
    }
    if (m_caret >= m_text.size())
        return false;
    size_t n = nextBoundary(m_caret);
    m_text.erase(m_caret, n - m_caret);
    m_anchor = m_caret;
    return true;
}

void TextBuffer::moveLeft(bool extend) {
    // A plain move with a selection collapses it to its near edge without stepping further.
    if (hasSelection() && !extend)
        setCaret(selectionStart());
    else
        setCaret(previousBoundary(m_caret), extend);
}

void TextBuffer::moveRight(bool extend) {
    if (hasSelection() && !extend)
        setCaret(selectionEnd());
    else
        setCaret(nextBoundary(m_caret), extend);
}

void TextBuffer::moveToLineStart(bool extend) {
    // Searching from caret - 1 passes over a newline right at the caret, which ends this line. At
    // 0 the subtraction would wrap and search the whole text.
    size_t p = m_caret == 0 ? std::string::npos : m_text.rfind('\n', m_caret - 1);
    setCaret(p == std::string::npos ? 0 : p + 1, extend);
}

void TextBuffer::moveToLineEnd(bool extend) {
    size_t p = m_text.find('\n', m_caret);
    setCaret(p == std::string::npos ? m_text.size() : p, extend);
}

bool TextBuffer::atSentenceStart() const {
    // Counted from the selection start, since typing replaces the selection. After "Hi. " i stops
    // at 3, below 4, so the answer is true; after "3." it is false.
    size_t i = selectionStart();
    while (i > 0 && m_text[i - 1] == ' ')
        --i;
    if (i == 0)
        return true;
    char c = m_text[i - 1];
    if (c == '\n')
        return true;
    // Punctuation counts only when a space follows it.
    return (c == '.' || c == '!' || c == '?') && i < selectionStart();
}

} // namespace ui
