/*
 * Keeps one clipboard for the process, whose reads and writes go through the installed functions
 * where present and otherwise use a string in memory.
 */
#include "platform/ui/controls/Clipboard.h"

namespace ui {

Clipboard& Clipboard::generalPasteboard() {
    static Clipboard board;
    return board;
}

std::optional<std::string> Clipboard::string() const {
    if (m_get)
        return m_get();
    return m_memory;
}

void Clipboard::setString(const std::string& text) {
    if (m_set)
        m_set(text);
    else
        m_memory = text;
}

void Clipboard::setProvider(Getter getter, Setter setter) {
    m_get = std::move(getter);
    m_set = std::move(setter);
}

} // namespace ui
