/*
 * Runs one input through the visual format parser and the constraint solver and returns the first
 * broken property as text, so a caller only has to compare the result with an empty string. The
 * parser gets a fixed set of view names and metrics, and the same set is then used to judge what
 * it returned. Constraints that pass are loaded into a LayoutHarness, solved, measured against
 * their own relation and solved again at another width.
 */
#pragma once

// What must hold for any input to the visual format parser: it returns (no
// crash, no hang), an error points inside the format, and a success names
// only known items with sane numbers. A parsed format is also solved, to
// shake the solver with whatever the parser lets through.

#include "tests/platform/ui/layout/LayoutHarness.h"

#include <cmath>
#include <string>

namespace ui::layout::testing {

inline const std::set<std::string>& fuzzViews()
{
    static const std::set<std::string> views = {"a", "b", "c", "label", "marker", "item0", "item1"};
    return views;
}

// The negative metric lets a format reach negative constants by name, and 750 lies in the range
// that is valid for a priority.
inline const std::map<std::string, double>& fuzzMetrics()
{
    static const std::map<std::string, double> metrics = {{"m", 8}, {"wide", 120}, {"high", 750}, {"neg", -4}};
    return metrics;
}

// Has to match the attributes LayoutHarness::attribute handles, since that method throws for
// others and the exception would escape the check.
inline bool solvable(Attribute a)
{
    switch (a) {
    case Attribute::Left:
    case Attribute::Right:
    case Attribute::Leading:
    case Attribute::Trailing:
    case Attribute::Width:
    case Attribute::CenterX:
    case Attribute::Top:
    case Attribute::Bottom:
    case Attribute::Height:
    case Attribute::CenterY: return true;
    default: return false;
    }
}

// Returns "" when every property holds, else what went wrong.
inline std::string checkFormatInput(const std::string& format, uint32_t options)
{
    auto parsed = parseVisualFormat(format, options, fuzzMetrics(), fuzzViews());
    if (auto* error = std::get_if<FormatError>(&parsed)) {
        if (error->message.empty())
            return "an error without a message";
        // A position equal to the size is allowed, because an error can lie at the end of the
        // input: for five characters 5 passes and 6 fails.
        if (error->position > format.size())
            return "an error position past the end";
        if (error->format != format)
            return "an error that does not carry the format";
        return "";
    }
    const auto& constraints = std::get<std::vector<FormatConstraint>>(parsed);
    auto known = [](const std::string& item) { return item == "|" || fuzzViews().count(item) > 0; };
    for (const FormatConstraint& c : constraints) {
        if (!known(c.firstItem) || (!c.secondItem.empty() && !known(c.secondItem)))
            return "a constraint names an unknown item";
        // Compares two conditions, so it catches both mismatches: an attribute without an item and
        // an item without an attribute.
        if (c.secondItem.empty() != (c.secondAttribute == Attribute::NotAnAttribute))
            return "a second attribute without a second item";
        if (!std::isfinite(c.constant) || !std::isfinite(c.multiplier))
            return "a number that is not finite";
        // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
        if (!(c.priority >= 1 && c.priority <= 1000))
            return "a priority out of range";
    }
    LayoutHarness layout(320, 240);
    // All names are added, whether the format uses them or not, because looking up an unknown view
    // in the harness throws.
    for (const std::string& view : fuzzViews())
        layout.addView(view);
    // The result of add is ignored on purpose of the check: random formats may conflict, and a
    // constraint the solver turns down is not recorded by the harness.
    for (const FormatConstraint& c : constraints)
        if (solvable(c.firstAttribute) && (c.secondItem.empty() || solvable(c.secondAttribute)))
            layout.add(layout.toConstraint(c));
    layout.frame("a"); // writes the solved values
    for (const Constraint& c : layout.constraints()) {
        // Weaker constraints may lawfully stay unmet when they compete, so only required ones are
        // measured.
        if (c.priority() < Priority::Required)
            continue;
        double value = c.expression().value();
        // The tolerance grows with the numbers involved, as rounding does. For x - 100 = 0 solved
        // at x = 100 the scale is 1 + 100 + 100 = 201, so about 2e-7 is allowed.
        double scale = 1 + std::fabs(c.expression().constant);
        for (const Term& term : c.expression().terms)
            scale += std::fabs(term.coefficient * term.variable.value());
        double tolerance = 1e-9 * scale;
        bool holds = c.relation() == Relation::Equal                ? std::fabs(value) < tolerance
                     : c.relation() == Relation::GreaterThanOrEqual ? value > -tolerance
                                                                    : value < tolerance;
        if (!holds)
            return "a required constraint the solver accepted does not hold";
    }
    // Shrinking from 320 to 200 drives the incremental path with the same constraints; here it
    // only has to come back, the new values are not compared.
    layout.setSuperWidth(200);
    layout.frame("a");
    return "";
}

} // namespace ui::layout::testing
