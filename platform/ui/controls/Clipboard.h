#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

// The general pasteboard: plain UTF-8 text. In memory by default (headless
// runs and tests); a window backend installs the desktop's clipboard with
// setProvider (for SDL: SDL_GetClipboardText / SDL_SetClipboardText).
class Clipboard {
public:
    using Getter = std::function<std::optional<std::string>()>;
    using Setter = std::function<void(const std::string&)>;

    static Clipboard& generalPasteboard();

    std::optional<std::string> string() const;
    void setString(const std::string& text);
    bool hasStrings() const { return string().has_value(); }

    // Routes reads and writes to the desktop; empty functions go back to memory.
    void setProvider(Getter getter, Setter setter);

private:
    std::optional<std::string> m_memory;
    Getter m_get;
    Setter m_set;
};

} // namespace ui
