/*
 * Turns a compact layout string such as "|-[a(50)]-10-[b]|" into a flat list of constraints
 * between named items, and renders single constraints as readable text. One left-to-right pass
 * moves a shared position through the string: a view adds its size constraints as it is read, then
 * comes its gap to the item before it, and alignment constraints go last. The first error throws
 * and unwinds the whole parse, so the caller gets either the full list or one error with its
 * position. A parser object serves one parse only, because position and results live in it.
 */
#include "platform/ui/layout/VisualFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace ui::layout {

namespace {

// Thrown by the parser and caught in parseVisualFormat. It does not derive from std::exception, so
// a handler for that type would miss it. The position is a zero-based byte offset into the format.
struct Failure {
    std::string message;
    size_t position;
};

// One condition on a size or a gap. The defaults matter: "[a(50)]" leaves the relation at equal
// and the priority at required, and flush and standard gaps are built from the same defaults. When
// isView is set, view holds the operand and constant is not used.
struct Predicate {
    Relation relation = Relation::Equal;
    bool isView = false;
    double constant = 0;
    std::string view;
    float priority = Priority::Required;
};

// A connection between two items: flush, standard, or explicit predicates.
struct Connection {
    enum class Kind { Flush, Standard, Explicit } kind = Kind::Flush;
    // Filled only for Explicit; emitConnection makes up the single predicate of the other two
    // kinds.
    std::vector<Predicate> predicates;
};

// Cannot clash with a view, because parsed view names start with a letter or underscore.
const std::string kSuperview = "|";

// Plain ASCII ranges instead of isalpha, so the result does not depend on the locale and bytes of
// a multi-byte character are refused.
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
// Shares no character with isNameStart, so one character of lookahead decides between a number and
// a name.
bool isNumberStart(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-'; }

class Parser {
public:
    // The format, metrics and views are kept by reference and must outlive the parser;
    // parseVisualFormat uses it within a single expression.
    Parser(const std::string& format, uint32_t options, const std::map<std::string, double>& metrics,
           const std::set<std::string>& views)
        : m_format(format), m_options(options), m_metrics(metrics), m_views(views)
    {
    }

    // For "|-[a(50)]-10-[b]|" the list holds, in this order: a's width equal to 50, the standard
    // gap from the superview to a, a gap of 10 from a to b, and a zero gap from b to the
    // superview.
    std::vector<FormatConstraint> parse()
    {
        if (m_format.empty())
            fail("the format is empty", 0);
        for (size_t i = 0; i < m_format.size(); ++i)
            if (m_format[i] == ' ' || m_format[i] == '\t' || m_format[i] == '\n' || m_format[i] == '\r')
                fail("whitespace is not allowed in a format", i);
        checkOptions();

        // The prefix is optional, and without it the format is horizontal. The length test comes
        // first because a format may be a single character.
        if (m_format.size() >= 2 && m_format[1] == ':') {
            if (m_format[0] == 'V')
                m_vertical = true;
            else if (m_format[0] != 'H')
                fail("the orientation must be H or V", 0);
            m_pos = 2;
        }
        uint32_t direction = m_options & DirectionMask;
        // The direction affects horizontal formats only; a vertical one always runs from top to
        // bottom.
        m_rightToLeft = !m_vertical && direction == DirectionRightToLeft;
        if (m_vertical) {
            m_leadingAttribute = Attribute::Top;
            m_trailingAttribute = Attribute::Bottom;
            m_sizeAttribute = Attribute::Height;
        } else {
            m_sizeAttribute = Attribute::Width;
            if (direction == DirectionLeftToRight) {
                m_leadingAttribute = Attribute::Left;
                m_trailingAttribute = Attribute::Right;
            } else if (direction == DirectionRightToLeft) {
                m_leadingAttribute = Attribute::Right;
                m_trailingAttribute = Attribute::Left;
            } else {
                m_leadingAttribute = Attribute::Leading;
                m_trailingAttribute = Attribute::Trailing;
            }
        }

        // The item on the near side of the next connection. An opening edge must lead to a view,
        // so "|-|" is refused.
        std::string previous;
        if (peek() == '|') {
            ++m_pos;
            previous = "|";
            Connection connection = parseConnection();
            if (atEnd() || peek() != '[')
                fail("expected a view after the leading edge", m_pos);
            std::string view = parseView();
            emitConnection(previous, view, connection);
            previous = view;
        } else {
            if (atEnd() || peek() != '[')
                fail("expected '[' to start a view or '|' for the superview", m_pos);
            previous = parseView();
        }

        // Each round consumes at least a '[' or a '|', or it throws, so the loop ends. A trailing
        // edge must be the last character, which is why previous is not updated for it.
        while (!atEnd()) {
            size_t connectionStart = m_pos;
            Connection connection = parseConnection();
            if (atEnd())
                fail("expected a view or '|' after the connection", m_pos);
            if (peek() == '[') {
                std::string view = parseView();
                emitConnection(previous, view, connection);
                previous = view;
            } else if (peek() == '|') {
                ++m_pos;
                emitConnection(previous, "|", connection);
                if (!atEnd())
                    fail("nothing may follow the trailing edge", m_pos);
            } else {
                // A flush connection consumes nothing. If the position has not moved, a '-' would
                // also have been valid here, so the message lists it.
                fail(m_pos == connectionStart ? "expected '-', a view or '|'" : "expected a view or '|'", m_pos);
            }
        }

        emitAlignment();
        // A member is not moved implicitly on return, so without std::move the list would be
        // copied. This leaves m_result unusable for a second parse.
        return std::move(m_result);
    }

private:
    [[noreturn]] void fail(const std::string& message, size_t position) { throw Failure{message, position}; }
    bool atEnd() const { return m_pos >= m_format.size(); }
    // Returns '\0' at the end, which matches no character of the grammar. Callers can therefore
    // compare without testing atEnd first.
    char peek() const { return atEnd() ? '\0' : m_format[m_pos]; }

    void expect(char c, const char* what)
    {
        if (peek() != c)
            fail(std::string("expected '") + c + "' " + what, m_pos);
        ++m_pos;
    }

    // Refuses bits outside both masks, alignment bits not listed here, and the direction value
    // with all its bits set. The errors point at position 0 because options have no place in the
    // string.
    void checkOptions()
    {
        constexpr uint32_t known = AlignAllLeft | AlignAllRight | AlignAllTop | AlignAllBottom | AlignAllLeading |
                                   AlignAllTrailing | AlignAllCenterX | AlignAllCenterY | AlignAllLastBaseline |
                                   AlignAllFirstBaseline;
        if ((m_options & AlignmentMask & ~known) != 0 || (m_options & ~(AlignmentMask | DirectionMask)) != 0)
            fail("unknown format options", 0);
        if ((m_options & DirectionMask) == DirectionMask)
            fail("unknown layout direction in the options", 0);
    }

    std::string parseName()
    {
        size_t start = m_pos;
        if (!isNameStart(peek()))
            fail("expected a name", m_pos);
        while (!atEnd() && isNameChar(peek()))
            ++m_pos;
        return m_format.substr(start, m_pos - start);
    }

    // Scans an optional sign, digits and an optional fraction, so "5.", ".5" and "-5" are
    // accepted. There is no exponent: in "1e3" the number ends after the 1, and the 'e' then fails
    // as an unexpected character.
    double parseNumber()
    {
        size_t start = m_pos;
        if (peek() == '+' || peek() == '-')
            ++m_pos;
        size_t digits = 0;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            ++m_pos;
            ++digits;
        }
        if (peek() == '.') {
            ++m_pos;
            while (!atEnd() && peek() >= '0' && peek() <= '9') {
                ++m_pos;
                ++digits;
            }
        }
        // Catches a lone sign or point, such as "-" or "+.".
        if (digits == 0)
            fail("bad number", start);
        // from_chars takes no leading '+' and ignores the C locale.
        const char* first = m_format.data() + start + (m_format[start] == '+' ? 1 : 0);
        double value = 0;
        auto [end, error] = std::from_chars(first, m_format.data() + m_pos, value);
        // The conversion must use exactly the scanned characters; a value too large for a double
        // is reported here, before the range check.
        if (error != std::errc() || end != m_format.data() + m_pos || !std::isfinite(value))
            fail("bad number", start);
        checkRange(value, start);
        return value;
    }

    // Far beyond any screen; such numbers would only cost the solver its precision.
    void checkRange(double value, size_t position)
    {
        if (std::fabs(value) > MaximumFormatNumber)
            fail("a number out of range", position);
    }

    // NaN means that no such metric exists. It is unambiguous because a metric that is itself NaN
    // or infinite fails here, so callers can test with isnan and then try other meanings of the
    // name.
    double metricValue(const std::string& name, size_t position)
    {
        auto it = m_metrics.find(name);
        if (it == m_metrics.end())
            return NAN;
        if (!std::isfinite(it->second))
            fail("the metric '" + name + "' is not a finite number", position);
        checkRange(it->second, position);
        return it->second;
    }

    float parsePriority()
    {
        size_t start = m_pos;
        double value;
        if (isNumberStart(peek())) {
            value = parseNumber();
        } else if (isNameStart(peek())) {
            std::string name = parseName();
            value = metricValue(name, start);
            if (std::isnan(value))
                fail("unknown metric '" + name + "' as a priority", start);
        } else {
            fail("expected a priority after '@'", m_pos);
        }
        // Both ends are included and fractions are allowed: 1, 750.5 and 1000 pass, while 0.5 and
        // 1001 fail. The limits apply equally to literals and metrics.
        if (!(value >= 1 && value <= 1000))
            fail("a priority must be between 1 and 1000", start);
        return static_cast<float>(value);
    }

    // relation? object ('@' priority)?
    Predicate parsePredicate(bool allowViews)
    {
        Predicate predicate;
        size_t start = m_pos;
        // At the end of the format compare sees an empty substring and simply does not match. It
        // would throw only for a position past the end, which m_pos does not reach.
        if (m_format.compare(m_pos, 2, "==") == 0) {
            m_pos += 2;
        } else if (m_format.compare(m_pos, 2, "<=") == 0) {
            predicate.relation = Relation::LessThanOrEqual;
            m_pos += 2;
        } else if (m_format.compare(m_pos, 2, ">=") == 0) {
            predicate.relation = Relation::GreaterThanOrEqual;
            m_pos += 2;
        } else if (peek() == '=' || peek() == '<' || peek() == '>') {
            fail("a relation is '==', '<=' or '>='", start);
        }
        size_t objectStart = m_pos;
        if (isNumberStart(peek())) {
            predicate.constant = parseNumber();
        } else if (isNameStart(peek())) {
            std::string name = parseName();
            double metric = metricValue(name, objectStart);
            // Metrics win over views. If b is both a view and a metric of 40, "[a(b)]" makes a 40
            // wide instead of as wide as b.
            if (!std::isnan(metric)) {
                predicate.constant = metric;
            } else if (m_views.count(name)) {
                // A size may refer to another view, as in "[a(b)]", but a gap must be a distance.
                if (!allowViews)
                    fail("the view '" + name + "' cannot stand for a spacing", objectStart);
                predicate.isView = true;
                predicate.view = name;
            } else {
                fail("unknown metric or view '" + name + "'", objectStart);
            }
        } else {
            fail("expected a number, a metric or a view name", m_pos);
        }
        if (peek() == '@') {
            ++m_pos;
            predicate.priority = parsePriority();
        }
        return predicate;
    }

    // Reads either one bare value or a parenthesised, comma-separated list, and returns at least
    // one predicate: "()" and "(10,)" fail in parsePredicate, which needs a value. Views are
    // passed through as allowed for sizes and refused for gaps.
    std::vector<Predicate> parsePredicateList(bool allowViews)
    {
        std::vector<Predicate> list;
        if (peek() != '(') {
            // A bare number or metric, optionally with a priority: "-5@750-".
            if (!isNumberStart(peek()) && !isNameStart(peek()))
                fail("expected a number, a metric or '('", m_pos);
            list.push_back(parsePredicate(allowViews));
            if (list.back().relation != Relation::Equal)
                fail("a relation needs parentheses", m_pos);
            return list;
        }
        // Kept so that a list which is never closed is reported at its opening parenthesis, not at
        // the end of the format.
        size_t open = m_pos;
        ++m_pos;
        while (true) {
            if (atEnd())
                fail("unbalanced '(': expected ')'", open);
            list.push_back(parsePredicate(allowViews));
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ')') {
                ++m_pos;
                return list;
            }
            fail(atEnd() ? "unbalanced '(': expected ')'" : "expected ',' or ')'", atEnd() ? open : m_pos);
        }
    }

    // No '-' means flush, and nothing is consumed. A '-' directly before '[' or '|' is the
    // standard gap. Anything else must be a value closed by a second '-', so in "[a]--5-[b]" the
    // first '-' opens the connection and the gap is -5.
    Connection parseConnection()
    {
        Connection connection;
        if (peek() != '-')
            return connection; // flush
        ++m_pos;
        if (peek() == '[' || peek() == '|') {
            connection.kind = Connection::Kind::Standard;
            return connection;
        }
        if (atEnd())
            fail("expected a spacing, a view or '|' after '-'", m_pos);
        connection.kind = Connection::Kind::Explicit;
        connection.predicates = parsePredicateList(false);
        expect('-', "after a spacing");
        return connection;
    }

    std::string parseView()
    {
        size_t open = m_pos;
        expect('[', "to start a view");
        size_t nameStart = m_pos;
        if (atEnd())
            fail("unbalanced '[': expected a view name and ']'", open);
        if (!isNameStart(peek()))
            fail("expected a view name", m_pos);
        std::string name = parseName();
        // The name must be known and new to this format. Only views in brackets count as listed:
        // in "[a(b)]-[b]" the size refers to b before its own brackets, and b is still accepted
        // there.
        if (!m_views.count(name))
            fail("unknown view '" + name + "'", nameStart);
        if (!m_seen.insert(name).second)
            fail("the view '" + name + "' is listed twice", nameStart);
        m_order.push_back(name);
        if (peek() == '(') {
            // Size constraints go straight into the result, so they precede the gap that parse
            // emits once this view has been returned. Several predicates, as in "[a(>=50,<=100)]",
            // give one constraint each.
            for (const Predicate& p : parsePredicateList(true)) {
                FormatConstraint c;
                c.firstItem = name;
                c.firstAttribute = m_sizeAttribute;
                c.relation = p.relation;
                c.priority = p.priority;
                if (p.isView) {
                    c.secondItem = p.view;
                    c.secondAttribute = m_sizeAttribute;
                } else {
                    c.secondAttribute = Attribute::NotAnAttribute;
                    c.constant = p.constant;
                }
                m_result.push_back(c);
            }
        }
        if (atEnd())
            fail("unbalanced '[': expected ']'", open);
        expect(']', "to close the view");
        return name;
    }

    // The gap between `before` and `after` (either may be the superview "|").
    void emitConnection(const std::string& before, const std::string& after, const Connection& connection)
    {
        // A copy, since the implied predicate of a flush or standard gap is added to it. A flush
        // gap keeps the constant 0.
        std::vector<Predicate> predicates = connection.predicates;
        if (connection.kind != Connection::Kind::Explicit) {
            Predicate p;
            if (connection.kind == Connection::Kind::Standard)
                p.constant = (before == "|" || after == "|") ? StandardSuperviewSpacing : StandardSpacing;
            predicates.push_back(p);
        }
        for (const Predicate& p : predicates) {
            FormatConstraint c;
            c.relation = p.relation;
            c.constant = p.constant;
            c.priority = p.priority;
            // The gap reads "first - second", measured inward along the direction of the format.
            auto set = [&c](const std::string& first, Attribute firstAttribute, const std::string& second,
                            Attribute secondAttribute) {
                c.firstItem = first;
                c.firstAttribute = firstAttribute;
                c.secondItem = second;
                c.secondAttribute = secondAttribute;
            };
            // The items are ordered so that a positive constant is a real gap when x grows to the
            // right. For "[a]-10-[b]" from right to left, b lies left of a, giving a.left ==
            // b.right + 10; from left to right it is b.left == a.right + 10.
            if (m_rightToLeft) {
                if (before == kSuperview)
                    set(kSuperview, Attribute::Right, after, Attribute::Right);
                else if (after == kSuperview)
                    set(before, Attribute::Left, kSuperview, Attribute::Left);
                else
                    set(before, Attribute::Left, after, Attribute::Right);
            } else if (before == kSuperview) {
                set(after, m_leadingAttribute, kSuperview, m_leadingAttribute);
            } else if (after == kSuperview) {
                set(kSuperview, m_trailingAttribute, before, m_trailingAttribute);
            } else {
                set(after, m_leadingAttribute, before, m_trailingAttribute);
            }
            m_result.push_back(c);
        }
    }

    // Must run after all views are read, since it walks m_order. Each option links neighbouring
    // views, so three views give two constraints per option and a single view gives none. Several
    // options may be combined, and the constraints follow the order of the table.
    void emitAlignment()
    {
        struct Option {
            uint32_t bit;
            Attribute attribute;
            bool horizontalAttribute;
        };
        static const Option table[] = {
            {AlignAllLeft, Attribute::Left, true},
            {AlignAllRight, Attribute::Right, true},
            {AlignAllTop, Attribute::Top, false},
            {AlignAllBottom, Attribute::Bottom, false},
            {AlignAllLeading, Attribute::Leading, true},
            {AlignAllTrailing, Attribute::Trailing, true},
            {AlignAllCenterX, Attribute::CenterX, true},
            {AlignAllCenterY, Attribute::CenterY, false},
            {AlignAllLastBaseline, Attribute::LastBaseline, false},
            {AlignAllFirstBaseline, Attribute::FirstBaseline, false},
        };
        for (const Option& option : table) {
            if (!(m_options & option.bit))
                continue;
            // Aligning along the format's own axis would contradict its spacings.
            if (option.horizontalAttribute != m_vertical)
                fail(m_vertical ? "a vertical format can only align horizontal attributes"
                                : "a horizontal format can only align vertical attributes",
                     0);
            for (size_t i = 1; i < m_order.size(); ++i) {
                FormatConstraint c;
                c.firstItem = m_order[i - 1];
                c.firstAttribute = option.attribute;
                c.secondItem = m_order[i];
                c.secondAttribute = option.attribute;
                m_result.push_back(c);
            }
        }
    }

    const std::string& m_format;
    uint32_t m_options;
    const std::map<std::string, double>& m_metrics;
    const std::set<std::string>& m_views;
    // The next unread character. It only moves forward and stays within 0 and the size of the
    // format.
    size_t m_pos = 0;
    bool m_vertical = false;
    bool m_rightToLeft = false;
    Attribute m_leadingAttribute = Attribute::Leading;
    Attribute m_trailingAttribute = Attribute::Trailing;
    Attribute m_sizeAttribute = Attribute::Width;
    // Finds repeated names, while m_order keeps the views in reading order for the alignment; a
    // set alone would sort them by name.
    std::set<std::string> m_seen;
    std::vector<std::string> m_order;
    std::vector<FormatConstraint> m_result;
};

// Meant for text only: %g keeps six significant digits, so 10 prints as "10" but 1234567 as
// "1.23457e+06". The result fits the buffer for every double.
std::string formatNumber(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

std::variant<std::vector<FormatConstraint>, FormatError> parseVisualFormat(const std::string& format, uint32_t options,
                                                                           const std::map<std::string, double>& metrics,
                                                                           const std::set<std::string>& views)
{
    // Only Failure becomes an error value; other exceptions, such as a failed allocation, pass on
    // to the caller.
    try {
        return Parser(format, options, metrics, views).parse();
    } catch (const Failure& failure) {
        return FormatError{failure.message, format, std::min(failure.position, format.size())};
    }
}

const char* attributeName(Attribute attribute)
{
    // Without a default case, compilers can warn when an enumerator is missing. The "?" below
    // covers values outside the enumeration.
    switch (attribute) {
    case Attribute::NotAnAttribute: return "notAnAttribute";
    case Attribute::Left: return "left";
    case Attribute::Right: return "right";
    case Attribute::Top: return "top";
    case Attribute::Bottom: return "bottom";
    case Attribute::Leading: return "leading";
    case Attribute::Trailing: return "trailing";
    case Attribute::Width: return "width";
    case Attribute::Height: return "height";
    case Attribute::CenterX: return "centerX";
    case Attribute::CenterY: return "centerY";
    case Attribute::LastBaseline: return "lastBaseline";
    case Attribute::FirstBaseline: return "firstBaseline";
    case Attribute::LeftMargin: return "leftMargin";
    case Attribute::RightMargin: return "rightMargin";
    case Attribute::TopMargin: return "topMargin";
    case Attribute::BottomMargin: return "bottomMargin";
    case Attribute::LeadingMargin: return "leadingMargin";
    case Attribute::TrailingMargin: return "trailingMargin";
    case Attribute::CenterXWithinMargins: return "centerXWithinMargins";
    case Attribute::CenterYWithinMargins: return "centerYWithinMargins";
    }
    return "?";
}

// Gives text such as "b.leading == a.trailing + 10 @750". A multiplier of 1, a zero offset and a
// required priority are left out.
std::string describe(const FormatConstraint& c)
{
    std::string text = c.firstItem + "." + attributeName(c.firstAttribute);
    text += c.relation == Relation::Equal ? " == " : c.relation == Relation::LessThanOrEqual ? " <= " : " >= ";
    // With no second item the constant is the whole right side and is printed even when it is 0,
    // as in "a.width == 0".
    if (c.secondItem.empty()) {
        text += formatNumber(c.constant);
    } else {
        text += c.secondItem + "." + attributeName(c.secondAttribute);
        if (c.multiplier != 1)
            text += " * " + formatNumber(c.multiplier);
        // The sign becomes the operator, so -5 reads " - 5" and not " + -5".
        if (c.constant > 0)
            text += " + " + formatNumber(c.constant);
        else if (c.constant < 0)
            text += " - " + formatNumber(-c.constant);
    }
    if (c.priority != Priority::Required)
        text += " @" + formatNumber(c.priority);
    return text;
}

} // namespace ui::layout
