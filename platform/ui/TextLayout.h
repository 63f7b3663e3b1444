#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <memory>

typedef struct _PangoLayout PangoLayout;

namespace ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode {
    ByWordWrapping = 0,
    ByCharWrapping = 1,
    ByClipping = 2,
    ByTruncatingHead = 3,
    ByTruncatingTail = 4,
    ByTruncatingMiddle = 5,
};

// Text laid out once for a width and a line limit (a Pango layout underneath).
// The size is the text's logical box; line i's baseline is firstBaseline + i line heights
// for single-font text.
class TextLayout {
public:
    struct Options {
        Font font;                        // where no font attribute is set
        foundation::Color textColor = foundation::Color::black(); // where no colour attribute is set
        double width = 0;                 // wrap width in points; <= 0: no wrapping
        int numberOfLines = 1;            // 0: unlimited
        LineBreakMode lineBreakMode = LineBreakMode::ByTruncatingTail;
        TextAlignment alignment = TextAlignment::Natural;
    };

    TextLayout(const AttributedString& text, const Options& options);
    ~TextLayout();
    // The same, shared with earlier requests on this thread for the same plain text and
    // options (the last thousand or so are kept): the same titles recur from day to day.
    static std::shared_ptr<const TextLayout> shared(const AttributedString& text, const Options& options);
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Logical size in points (the width is the widest line, at most the wrap width).
    Size size() const { return m_size; }
    int lineCount() const;
    bool isTruncated() const;
    double firstBaseline() const;
    // The source text each visible line shows (an elided line covers the elided text too).
    std::vector<std::string> lineTexts() const;
    // Rectangles (layout coordinates) of thick strikethrough, which the backend fills in the
    // run's strikethrough colour (else its text colour).
    struct Strike {
        Rect rect;
        foundation::Color color;
    };
    std::vector<Strike> thickStrikethroughs() const;

    const AttributedString& attributedText() const { return m_text; }
    const Options& options() const { return m_options; }
    PangoLayout* pangoLayout() const { return m_layout; }

private:
    AttributedString m_text;
    Options m_options;
    PangoLayout* m_layout = nullptr;
    Size m_size;
};

} // namespace ui
