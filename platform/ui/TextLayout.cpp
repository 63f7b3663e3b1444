/*
 * Turns an attributed string and its options into a configured Pango layout, then answers
 * questions about the lines that result. The constructor works in a fixed order: text, default
 * font, attributes, alignment, width and ellipsis, and finally measuring, which needs all the
 * others in place. Only the measured size is stored; the other queries go back to the Pango
 * layout. Offsets are bytes of UTF-8 and Pango lengths are integer units, converted to points on
 * the way out. For short text without attribute runs, a per-thread cache of finished layouts
 * stands in front of the constructor.
 */
#include "platform/ui/TextLayout.h"

#include "platform/ui/PangoSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <unordered_map>

namespace ui {

namespace {

// Clamping comes before scaling so that an out-of-range component cannot wrap around in 16 bits.
// For example 0.5 gives 32768, and 1.2 gives 65535.
guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// Pango keeps colour and opacity in separate attributes, so each colour becomes two of them over
// the same byte range [start, end). The list takes ownership of both.
void insertColor(PangoAttrList* list, bool background, const foundation::Color& color, guint start, guint end) {
    foundation::RGBA c = color.resolved();
    PangoAttribute* attr = background ? pango_attr_background_new(channel(c.r), channel(c.g), channel(c.b))
                                      : pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b));
    attr->start_index = start;
    attr->end_index = end;
    pango_attr_list_insert(list, attr);
    // Pango's renderer takes a text alpha of 0 as "not set", so a fully clear text colour is
    // raised to 1 of 65535, which cannot be seen.
    PangoAttribute* alpha = background ? pango_attr_background_alpha_new(channel(c.a))
                                       : pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c.a)));
    alpha->start_index = start;
    alpha->end_index = end;
    pango_attr_list_insert(list, alpha);
}

// Invalid UTF-8 would make Pango warn and drop the text; repair it instead.
std::string validUtf8(const std::string& s) {
    // The length is passed explicitly, so a NUL byte inside the string counts as invalid instead
    // of ending the check early.
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
        return s;
    // GLib hands over a newly allocated string; it is copied before being released with g_free.
    gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

} // namespace

TextLayout::TextLayout(const AttributedString& text, const Options& options) : m_text(text), m_options(options) {
    // One context per thread for every layout: making a context per layout costs more than
    // the layout itself. Drawing does not retarget it (see CairoGraphicsContext::drawText).
    PangoContext* context = pango::measuringContext();
    // The context is shared between layouts, so its direction is brought up to date before it is
    // read back and before the new layout is made from it.
    pango::applyInterfaceDirection(context);
    const bool rightToLeft = pango_context_get_base_dir(context) == PANGO_DIRECTION_RTL;
    m_layout = pango_layout_new(context);
    // Each paragraph runs in the interface's direction: a title in another
    // script keeps its own order inside the line, but the line starts where
    // every other line does (with the time, for an entry).
    pango_layout_set_auto_dir(m_layout, FALSE);

    const std::string utf8 = validUtf8(text.string());
    pango_layout_set_text(m_layout, utf8.data(), static_cast<int>(utf8.size()));

    pango_layout_set_font_description(m_layout, options.font.pangoFontDescription());

    const guint length = static_cast<guint>(utf8.size());
    PangoAttrList* list = pango_attr_list_new();
    // The default colour goes in first. Pango puts a new attribute behind those with the same
    // start, and the later one wins, so a run's colour starting at byte 0 still overrides this
    // one.
    if (length > 0)
        insertColor(list, false, options.textColor, 0, length);
    for (const auto& run : text.runs()) {
        // Runs are cut to the text. With 8 bytes, a run at 5 of length 10 becomes 5 to 8, while a
        // run at 9 becomes 8 to 8 and is skipped.
        guint start = static_cast<guint>(std::min<size_t>(run.range.location, length));
        guint end = static_cast<guint>(std::min<size_t>(run.range.location + run.range.length, length));
        if (start >= end)
            continue;
        // Each case relies on the run holding the type that belongs to its name; std::get throws
        // on a mismatch.
        switch (run.name) {
        case AttributeName::Font: {
            PangoAttribute* a = pango_attr_font_desc_new(std::get<Font>(run.value).pangoFontDescription());
            a->start_index = start, a->end_index = end;
            pango_attr_list_insert(list, a);
            break;
        }
        case AttributeName::ForegroundColor:
        case AttributeName::BackgroundColor:
            insertColor(list, run.name == AttributeName::BackgroundColor, std::get<foundation::Color>(run.value),
                        start, end);
            break;
        case AttributeName::StrikethroughStyle: {
            // Pango draws one strike thickness only; a thick one is drawn as a rectangle
            // by the drawing backend (see thickStrikethroughRects).
            bool single = std::get<UnderlineStyle>(run.value) == UnderlineStyle::Single;
            // For a thick strike this inserts "off", so Pango does not add its own thin line to
            // the rectangle.
            PangoAttribute* a = pango_attr_strikethrough_new(single);
            a->start_index = start, a->end_index = end;
            pango_attr_list_insert(list, a);
            break;
        }
        case AttributeName::StrikethroughColor: {
            foundation::RGBA c = std::get<foundation::Color>(run.value).resolved();
            PangoAttribute* a = pango_attr_strikethrough_color_new(channel(c.r), channel(c.g), channel(c.b));
            a->start_index = start, a->end_index = end;
            pango_attr_list_insert(list, a);
            break;
        }
        }
    }
    if (length > 0) {
        // Every line is as tall as its fonts' lines, also where a fallback font
        // (CJK, emoji) with taller ascent and descent draws some of its glyphs:
        // lines stay on the page's rules and heights stay n line heights.
        double lineHeight = options.font.lineHeight();
        for (const auto& run : text.runs())
            if (run.name == AttributeName::Font)
                lineHeight = std::max(lineHeight, std::get<Font>(run.value).lineHeight());
        PangoAttribute* a = pango_attr_line_height_new_absolute(static_cast<int>(std::lround(lineHeight * PANGO_SCALE)));
        a->start_index = 0, a->end_index = length;
        pango_attr_list_insert(list, a);
    }
    // The layout takes its own reference to the list, so ours is released right after.
    pango_layout_set_attributes(m_layout, list);
    pango_attr_list_unref(list);

    // With automatic direction off, left and right stay physical sides whatever the script, so
    // only the justified and natural cases look at the interface direction.
    switch (options.alignment) {
    case TextAlignment::Center:
        pango_layout_set_alignment(m_layout, PANGO_ALIGN_CENTER);
        break;
    case TextAlignment::Right:
        pango_layout_set_alignment(m_layout, PANGO_ALIGN_RIGHT);
        break;
    case TextAlignment::Justified:
        // Justifying leaves a paragraph's last line unstretched; the alignment decides on which
        // side that line sits.
        pango_layout_set_justify(m_layout, TRUE);
        pango_layout_set_alignment(m_layout, rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
        break;
    case TextAlignment::Left:
        pango_layout_set_alignment(m_layout, PANGO_ALIGN_LEFT);
        break;
    default: // natural: the interface's leading side
        pango_layout_set_alignment(m_layout, rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    }

    // A zero, negative, NaN or infinite width means no wrapping. This also keeps values that do
    // not fit an int out of the conversion to Pango units below.
    const bool wraps = options.width > 0 && std::isfinite(options.width);
    const bool truncates = options.lineBreakMode == LineBreakMode::ByTruncatingTail ||
                           options.lineBreakMode == LineBreakMode::ByTruncatingHead ||
                           options.lineBreakMode == LineBreakMode::ByTruncatingMiddle;
    if (wraps) {
        pango_layout_set_width(m_layout, static_cast<int>(options.width * PANGO_SCALE));
        // The default mode breaks between words and splits a word only when it does not fit on a
        // line by itself.
        pango_layout_set_wrap(m_layout, options.lineBreakMode == LineBreakMode::ByCharWrapping ? PANGO_WRAP_CHAR
                                                                                                : PANGO_WRAP_WORD_CHAR);
    }
    // An ellipsis needs both a width to cut at and a line limit; with unlimited lines the text
    // simply wraps.
    if (wraps && truncates && options.numberOfLines > 0) {
        // Head and middle truncation exist for single lines only; Pango does the same.
        PangoEllipsizeMode mode = options.lineBreakMode == LineBreakMode::ByTruncatingHead     ? PANGO_ELLIPSIZE_START
                                  : options.lineBreakMode == LineBreakMode::ByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                               : PANGO_ELLIPSIZE_END;
        pango_layout_set_ellipsize(m_layout, mode);
        // A negative height limits lines per paragraph; the limit is for the whole text,
        // so it is given as a height of N lines (half a line of slack against rounding).
        double lineHeight = options.font.lineHeight();
        // For 3 lines of 20 points the height is 3.5 * 20 = 70 points: room for the third line,
        // but not for a fourth.
        pango_layout_set_height(m_layout,
                                static_cast<int>((options.numberOfLines + 0.5) * lineHeight * PANGO_SCALE));
    }

    if (wraps && truncates && options.numberOfLines > 0 && !pango_layout_is_ellipsized(m_layout)) {
        // The line limit dropped whole paragraphs without an ellipsis: join the rest of
        // the text into the last line (same byte length, so attributes stay put) so that
        // it ends in an ellipsis like any other cut.
        int count = pango_layout_get_line_count(m_layout);
        // The last visible line, counted from zero. It belongs to the layout and must not be used
        // once the text is set again below.
        PangoLayoutLine* last = pango_layout_get_line_readonly(m_layout, std::min(count, options.numberOfLines) - 1);
        size_t end = last ? size_t(last->start_index + last->length) : utf8.size();
        if (last && end < utf8.size() && utf8.find('\n', end) != std::string::npos) {
            std::string joined = utf8;
            // The scan starts at the last visible line, so earlier line breaks stay. With a limit
            // of 2, "a\nb\nc" becomes "a\nb c", still 5 bytes long.
            for (size_t i = size_t(last->start_index); i < joined.size(); ++i)
                if (joined[i] == '\n' || joined[i] == '\r')
                    joined[i] = ' ';
            pango_layout_set_text(m_layout, joined.data(), static_cast<int>(joined.size()));
        }
    }

    PangoRectangle logical;
    pango_layout_get_extents(m_layout, nullptr, &logical);
    // The right edge is measured from the layout's origin, so the gap before centred or
    // right-aligned text counts: x 10 and width 50 give 60.
    double width = std::max(0, logical.x + logical.width) / double(PANGO_SCALE);
    double height = logical.height / double(PANGO_SCALE);
    if (options.numberOfLines > 0 && pango_layout_get_line_count(m_layout) > options.numberOfLines) {
        // Without an ellipsis the extra lines are cut off.
        PangoLayoutIter* iter = pango_layout_get_iter(m_layout);
        // One step fewer than the limit lands on the last visible line, whose lower edge then
        // becomes the height.
        for (int i = 0; i < options.numberOfLines - 1; ++i)
            pango_layout_iter_next_line(iter);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        pango_layout_iter_free(iter);
        height = y1 / double(PANGO_SCALE);
        width = 0;
        iter = pango_layout_get_iter(m_layout);
        int line = 0;
        // The width is measured again over the visible lines only, since a line that was cut off
        // may have been the widest. The counter is tested first, so the iterator never moves past
        // the limit.
        do {
            PangoRectangle r;
            pango_layout_iter_get_line_extents(iter, nullptr, &r);
            width = std::max(width, (r.x + r.width) / double(PANGO_SCALE));
        } while (++line < options.numberOfLines && pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }
    if (wraps)
        width = std::min(width, options.width);
    m_size = {width, height};
}

// Text with attribute runs or of more than 1024 bytes gets a fresh layout each time; everything
// else is looked up by a binary key made of all that shapes the result.
std::shared_ptr<const TextLayout> TextLayout::shared(const AttributedString& text, const Options& options) {
    constexpr size_t kKept = 1024, kLongest = 1024;
    if (!text.runs().empty() || text.string().size() > kLongest)
        return std::make_shared<const TextLayout>(text, options);
    // Colours are part of the layout: the key holds the colour as resolved now.
    const foundation::RGBA color = options.textColor.resolved();
    std::string key;
    key.reserve(text.string().size() + 96);
    // Copies the raw bytes of a value, so it suits only plain types such as numbers, flags and
    // enums.
    const auto put = [&key](const auto& value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        key.append(bytes, sizeof value);
    };
    // Whatever the constructor reads from the options has to go into the key. An option left out
    // would let two different requests share one layout.
    put(options.font.pointSize()), put(options.font.isBold()), put(color.r), put(color.g), put(color.b), put(color.a);
    put(options.width), put(options.numberOfLines), put(options.lineBreakMode), put(options.alignment);
    // The constructor also depends on the interface direction, so changing it must not bring back
    // layouts made for the other one.
    put(pango::interfaceDirection());
    key += options.font.familyName();
    // The terminator keeps family and text apart: without it, "A" with "BC" and "AB" with "C"
    // would give the same key.
    key += '\0';
    key += text.string();

    using Entry = std::pair<std::string, std::shared_ptr<const TextLayout>>;
    thread_local std::list<Entry> recent; // most recent first
    // The keys here are views of the strings stored in the list. List nodes do not move in memory,
    // so views and iterators hold until their entry is removed.
    thread_local std::unordered_map<std::string_view, std::list<Entry>::iterator> index;
    if (auto it = index.find(key); it != index.end()) {
        // Splicing relinks the node at the front without copying it, which keeps the index entry
        // valid.
        recent.splice(recent.begin(), recent, it->second);
        return it->second->second;
    }
    auto layout = std::make_shared<const TextLayout>(text, options);
    recent.emplace_front(std::move(key), layout);
    // The view is taken from the string inside the list, because the local key has been moved
    // from.
    index.emplace(recent.front().first, recent.begin());
    if (recent.size() > kKept) {
        // The index entry goes first, since its key points into the node that pop_back destroys.
        // Callers still holding the evicted layout keep it alive.
        index.erase(recent.back().first);
        recent.pop_back();
    }
    return layout;
}

TextLayout::~TextLayout() {
    if (m_layout)
        g_object_unref(m_layout);
}

// Without an ellipsis Pango still counts the lines beyond the limit: 5 laid-out lines with a limit
// of 2 are reported as 2.
int TextLayout::lineCount() const {
    int count = pango_layout_get_line_count(m_layout);
    return m_options.numberOfLines > 0 ? std::min(count, m_options.numberOfLines) : count;
}

// Text is cut either by Pango with an ellipsis or by the line limit alone, and both count.
bool TextLayout::isTruncated() const {
    return pango_layout_is_ellipsized(m_layout) ||
           (m_options.numberOfLines > 0 && pango_layout_get_line_count(m_layout) > m_options.numberOfLines);
}

double TextLayout::firstBaseline() const { return pango_layout_get_baseline(m_layout) / double(PANGO_SCALE); }

std::vector<std::string> TextLayout::lineTexts() const {
    std::vector<std::string> lines;
    const char* text = pango_layout_get_text(m_layout);
    int count = lineCount();
    for (int i = 0; i < count; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(m_layout, i);
        if (!line)
            break;
        // Start and length are byte offsets into the layout's own text, which may be the repaired
        // or joined version, so they are not applied to m_text.
        lines.emplace_back(text + line->start_index, static_cast<size_t>(line->length));
    }
    return lines;
}

// Gives one rectangle for each visual piece of a thick run on each visible line, by intersecting
// the run's bytes with every line's bytes.
std::vector<TextLayout::Strike> TextLayout::thickStrikethroughs() const {
    std::vector<Strike> strikes;
    const int visibleLines = lineCount();
    for (const auto& run : m_text.runs()) {
        if (run.name != AttributeName::StrikethroughStyle || std::get<UnderlineStyle>(run.value) != UnderlineStyle::Thick)
            continue;
        const int start = static_cast<int>(run.range.location);
        const int end = static_cast<int>(run.range.location + run.range.length);
        // Colour and size where the run starts: an explicit strike colour, else the text colour.
        foundation::Color color = m_options.textColor;
        Font font = m_options.font;
        // There is no early exit, so among several runs covering the start the last one wins.
        for (const auto& other : m_text.runs()) {
            bool covers = other.range.location <= run.range.location &&
                          run.range.location < other.range.location + other.range.length;
            if (!covers)
                continue;
            if (other.name == AttributeName::ForegroundColor)
                color = std::get<foundation::Color>(other.value);
            if (other.name == AttributeName::Font)
                font = std::get<Font>(other.value);
        }
        // A second pass, so that an explicit strike colour beats the text colour whatever order
        // the runs come in.
        for (const auto& other : m_text.runs())
            if (other.name == AttributeName::StrikethroughColor && other.range.location <= run.range.location &&
                run.range.location < other.range.location + other.range.length)
                color = std::get<foundation::Color>(other.value);
        // At 20 points the bar is 2.4 thick and centred 6 above the baseline; at 12 points, 1.44
        // is raised to the minimum of 1.5.
        const double thickness = std::max(1.5, font.pointSize() * 0.12);
        const double rise = font.pointSize() * 0.3;
        PangoLayoutIter* iter = pango_layout_get_iter(m_layout);
        int lineIndex = 0;
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
            int lineStart = line->start_index, lineEnd = line->start_index + line->length;
            // A run over bytes 3 to 12 on a line holding 8 to 20 leaves 8 to 12; an empty overlap
            // is skipped.
            int s = std::max(start, lineStart), e = std::min(end, lineEnd);
            if (s < e) {
                int* ranges = nullptr;
                int count = 0;
                // Text of mixed direction can split one byte range into several visual pieces, so
                // Pango returns an array of left and right pairs, to be released with g_free.
                pango_layout_line_get_x_ranges(line, s, e, &ranges, &count);
                PangoRectangle lineRect;
                pango_layout_iter_get_line_extents(iter, nullptr, &lineRect);
                double baseline = pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);
                for (int i = 0; i < count; ++i) {
                    double x0 = ranges[2 * i] / double(PANGO_SCALE), x1 = ranges[2 * i + 1] / double(PANGO_SCALE);
                    strikes.push_back({Rect{x0, baseline - rise - thickness / 2, x1 - x0, thickness}, color});
                }
                g_free(ranges);
            }
        } while (++lineIndex < visibleLines && pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }
    return strikes;
}

} // namespace ui
