#pragma once

#include <cstddef>
#include <string>

namespace ui {

// The editable text of a field: UTF-8, a caret and a selection, both on
// character boundaries. Invalid UTF-8 put in is repaired (U+FFFD), so every
// offset kept here is a boundary. Offsets are bytes.
class TextBuffer {
public:
    const std::string& text() const { return m_text; }
    // Replaces everything; the caret goes to the end.
    void setText(const std::string& text);

    size_t caret() const { return m_caret; }
    size_t selectionStart() const { return std::min(m_anchor, m_caret); }
    size_t selectionEnd() const { return std::max(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    std::string selectedText() const;
    // Places the caret (snapped back to a boundary); `extend` keeps the anchor.
    void setCaret(size_t offset, bool extend = false);
    void select(size_t start, size_t end);
    void selectAll() { select(0, m_text.size()); }

    // Replaces the selection (or inserts at the caret); the caret ends after it.
    void insert(const std::string& text);
    // Deletes the selection, else the character before (backward) or after the caret.
    bool deleteBackward();
    bool deleteForward();

    void moveLeft(bool extend);
    void moveRight(bool extend);
    void moveToStart(bool extend) { setCaret(0, extend); }
    void moveToEnd(bool extend) { setCaret(m_text.size(), extend); }
    // Start of the line the caret is in, and its end (before the newline).
    void moveToLineStart(bool extend);
    void moveToLineEnd(bool extend);

    size_t previousBoundary(size_t offset) const;
    size_t nextBoundary(size_t offset) const;
    // True when the caret sits where a sentence starts (text start, or after
    // ". ", "! ", "? " or a line break with only spaces in between).
    bool atSentenceStart() const;

    static std::string sanitize(const std::string& utf8);

private:
    std::string m_text;
    size_t m_caret = 0;
    size_t m_anchor = 0;
};

} // namespace ui
