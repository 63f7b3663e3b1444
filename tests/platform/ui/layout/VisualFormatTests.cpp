/*
 * Runs format strings through parseVisualFormat with one fixed set of view names and compares the
 * outcome as text. The two success tests go through described, which turns each constraint into a
 * line, and compare those lines in any order. The error test calls the parser directly, because it
 * also checks the position and the format stored in the error. The cases are rows of tables, so a
 * new grammar rule needs a new row rather than a new test.
 */
#include "platform/ui/layout/VisualFormat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ui::layout;
using ::testing::UnorderedElementsAreArray;

namespace {

// The only view names the parser is given here. The error cases rely on zz being absent, both as a
// view and as the target of a width.
const std::set<std::string> kViews = {"a", "b", "c", "eventLabel", "colorMarker", "previousLabel", "blackBar",
                                      "dayOfMonthLabel", "item"};

// A parse error comes back as one "error: ..." line, so a format that was expected to parse fails
// its comparison with the parser's own message in the output.
std::vector<std::string> described(const std::string& format, uint32_t options = 0,
                                   const std::map<std::string, double>& metrics = {})
{
    auto parsed = parseVisualFormat(format, options, metrics, kViews);
    // get_if yields null when the variant holds constraints, so the std::get further down cannot
    // throw.
    if (auto* error = std::get_if<FormatError>(&parsed))
        return {"error: " + error->message};
    std::vector<std::string> lines;
    for (const FormatConstraint& c : std::get<std::vector<FormatConstraint>>(parsed))
        lines.push_back(describe(c));
    return lines;
}

} // namespace

TEST(VisualFormat, ProducesTheExpectedConstraints)
{
    // Names may stand for a spacing, a size or a priority: "|-margin-[a(side@high)]-margin@high-|"
    // must come out as 12, 44 @750 and 12 @750.
    const std::map<std::string, double> metrics = {{"margin", 12}, {"high", 750}, {"side", 44}};
    struct Case {
        std::string format;
        uint32_t options;
        // One line per constraint in describe's notation, in any order. An empty list means that
        // the format parses but yields nothing, as a lone [a] does with an alignment option.
        std::vector<std::string> expected;
    };
    // A bare hyphen means 20 next to the container's edge and 8 between two views. The far edge is
    // written with | on the left-hand side, so its constant stays positive: "|.trailing ==
    // b.trailing + 20". Alignment options link neighbours, so [a][b][c] gives a to b and b to c,
    // not a to c.
    const Case cases[] = {
        {"H:|-[a]-[b(==a)]-|", 0,
         {"a.leading == |.leading + 20", "b.leading == a.trailing + 8", "b.width == a.width",
          "|.trailing == b.trailing + 20"}},
        {"[a][b]", 0, {"b.leading == a.trailing"}}, // H by default, flush
        {"V:|[a]|", 0, {"a.top == |.top", "|.bottom == a.bottom"}},
        {"|-10-[a(44)]-(>=5)-|", 0,
         {"a.leading == |.leading + 10", "a.width == 44", "|.trailing >= a.trailing + 5"}},
        {"V:[a(24@300)]", 0, {"a.height == 24 @300"}},
        {"[a(>=50,<=100@750)]", 0, {"a.width >= 50", "a.width <= 100 @750"}},
        {"[a]-(>=10,<=50)-[b]", 0, {"b.leading >= a.trailing + 10", "b.leading <= a.trailing + 50"}},
        {"[a]-(>=10@250)-[b(<=a@500)]", 0, {"b.leading >= a.trailing + 10 @250", "b.width <= a.width @500"}},
        {"V:[a]-5@750-|", 0, {"|.bottom == a.bottom + 5 @750"}},
        {"|-margin-[a(side@high)]-margin@high-|", 0,
         {"a.leading == |.leading + 12", "a.width == 44 @750", "|.trailing == a.trailing + 12 @750"}},
        {"[a]-(-3)-[b]", 0, {"b.leading == a.trailing - 3"}},
        {"[a]--2.5-[b]", 0, {"b.leading == a.trailing - 2.5"}},
        {"|-(==+0.5)-[a]", 0, {"a.leading == |.leading + 0.5"}},
        {"H:|-[a]-[b]-|", DirectionLeftToRight,
         {"a.left == |.left + 20", "b.left == a.right + 8", "|.right == b.right + 20"}},
        {"H:|-[a]-[b]-|", DirectionRightToLeft,
         {"|.right == a.right + 20", "a.left == b.right + 8", "b.left == |.left + 20"}},
        {"V:|-[a]-[b]-|", DirectionRightToLeft, // direction means nothing vertically
         {"a.top == |.top + 20", "b.top == a.bottom + 8", "|.bottom == b.bottom + 20"}},
        {"[a][b][c]", AlignAllCenterY,
         {"b.leading == a.trailing", "c.leading == b.trailing", "a.centerY == b.centerY", "b.centerY == c.centerY"}},
        {"V:[a][b]", AlignAllLeading | AlignAllTrailing,
         {"b.top == a.bottom", "a.leading == b.leading", "a.trailing == b.trailing"}},
        {"[a][b]", AlignAllTop | AlignAllBottom | AlignAllFirstBaseline | AlignAllLastBaseline,
         {"b.leading == a.trailing", "a.top == b.top", "a.bottom == b.bottom", "a.lastBaseline == b.lastBaseline",
          "a.firstBaseline == b.firstBaseline"}},
        {"[a]", AlignAllCenterY, {}},
        {"V:[a]", AlignAllLeft | AlignAllRight | AlignAllCenterX, {}},
    };
    // The matcher also compares the number of lines, so an extra or doubled constraint fails just
    // as a missing one does.
    for (const Case& c : cases)
        EXPECT_THAT(described(c.format, c.options, metrics), UnorderedElementsAreArray(c.expected)) << c.format;
}

// The formats the day box, the current-day circle and the colour picker build.
TEST(VisualFormat, FormatsOfTheDiaryScreens)
{
    struct Case {
        std::string format;
        uint32_t options;
        std::vector<std::string> expected;
    };
    // These rows pass no metrics, so each number is a literal. A spacing of -(0)- must read
    // exactly like views that touch, without "+ 0", and -(-4)- must turn into "- 4".
    const Case cases[] = {
        {"V:[eventLabel(24@300)]", 0, {"eventLabel.height == 24 @300"}},
        {"H:|-(12)-[colorMarker(6)]-(2)-[eventLabel]-(20)-|", 0,
         {"colorMarker.leading == |.leading + 12", "colorMarker.width == 6", "eventLabel.leading == colorMarker.trailing + 2",
          "|.trailing == eventLabel.trailing + 20"}},
        {"H:|-(-4)-[colorMarker(6)]-(2)-[eventLabel]-(5)-|", 0,
         {"colorMarker.leading == |.leading - 4", "colorMarker.width == 6", "eventLabel.leading == colorMarker.trailing + 2",
          "|.trailing == eventLabel.trailing + 5"}},
        {"V:|[eventLabel]", 0, {"eventLabel.top == |.top"}},
        {"V:|-(3)-[colorMarker(6)]", 0, {"colorMarker.top == |.top + 3", "colorMarker.height == 6"}},
        {"V:[previousLabel][eventLabel]", 0, {"eventLabel.top == previousLabel.bottom"}},
        {"V:[previousLabel][eventLabel]-5@750-|", 0,
         {"eventLabel.top == previousLabel.bottom", "|.bottom == eventLabel.bottom + 5 @750"}},
        {"V:[previousLabel]-(3)-[colorMarker(6)]", 0,
         {"colorMarker.top == previousLabel.bottom + 3", "colorMarker.height == 6"}},
        {"H:[blackBar(36)]", AlignAllCenterY, {"blackBar.width == 36"}},
        {"V:[blackBar(36)]", AlignAllCenterX, {"blackBar.height == 36"}},
        {"V:|-(0)-[item]-(0)-|", 0, {"item.top == |.top", "|.bottom == item.bottom"}},
    };
    for (const Case& c : cases)
        EXPECT_THAT(described(c.format, c.options), UnorderedElementsAreArray(c.expected)) << c.format;
}

TEST(VisualFormat, ErrorsCarryMessageAndPosition)
{
    // Entries the map accepts but the parser must refuse at the point of use: bad is not finite,
    // p0 is no valid priority and huge is out of range.
    const std::map<std::string, double> metrics = {{"m", 4}, {"bad", NAN}, {"p0", 0}, {"huge", 2e9}};
    struct Case {
        std::string format;
        uint32_t options;
        // Zero-based offset into the format. An unbalanced bracket is reported where it opens, and
        // input that ends too early at the format's length, as 4 for "[a]-". Errors about the
        // options report 0.
        size_t position;
        std::string messagePart;
    };
    // Positions point at the first character that cannot be used: "[a]-1.2.3-[b]" gives 7, the
    // second dot, because 1.2 has already been read as the number. Likewise "[a(1e400)]" gives 4,
    // since the number ends before the e and exponents are not part of the grammar.
    const Case cases[] = {
        {"", 0, 0, "empty"},
        {"H:", 0, 2, "expected"},
        {"X:[a]", 0, 0, "orientation"},
        {"[a", 0, 0, "unbalanced '['"},
        {"[a(44]", 0, 5, "expected ',' or ')'"},
        {"[a(44", 0, 2, "unbalanced '('"},
        {"[]", 0, 1, "view name"},
        {"[zz]", 0, 1, "unknown view 'zz'"},
        {"[a]-[a]", 0, 5, "listed twice"},
        {"[a]-[b(==zz)]", 0, 9, "unknown metric or view 'zz'"},
        {"[a]-(a)-[b]", 0, 5, "cannot stand for a spacing"},
        {"[a]-1.2.3-[b]", 0, 7, "expected '-'"},
        {"[a]--[b]", 0, 4, "bad number"},
        {"[a(=44)]", 0, 3, "relation"},
        {"[a(=>44)]", 0, 3, "relation"},
        {"[a(44@0)]", 0, 6, "priority"},
        {"[a(44@1001)]", 0, 6, "priority"},
        {"[a(44@p0)]", 0, 6, "priority"},
        {"[a(44@)]", 0, 6, "priority"},
        {"[a(bad)]", 0, 3, "finite"},
        {"[a]-", 0, 4, "after '-'"},
        {"[a]-10[b]", 0, 6, "expected '-'"},
        {"|", 0, 1, "expected a view"},
        {"|-|", 0, 2, "expected a view"},
        {"||", 0, 1, "expected a view"},
        {"[a]|[b]", 0, 4, "nothing may follow"},
        {"[a] - [b]", 0, 3, "whitespace"},
        {"[a]x", 0, 3, "expected"},
        {"H:[a]-(8", 0, 6, "unbalanced '('"},
        {"[a(1e400)]", 0, 4, "expected ',' or ')'"},
        {"[a(99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999)]",
         0, 3, "bad number"},
        {"[a(11111111111111110)]", 0, 3, "out of range"},
        {"[a]-(>=-2000000000)-[b]", 0, 7, "out of range"},
        {"[a(huge)]", 0, 3, "out of range"},
        {"[a][b]", AlignAllLeft, 0, "horizontal format"},
        {"V:[a][b]", AlignAllCenterY, 0, "vertical format"},
        {"[a]", 1u << 0, 0, "unknown format options"},
        {"[a]", 3u << 16, 0, "direction"},
    };
    for (const Case& c : cases) {
        // Every row gets the same metrics, including rows that name none.
        auto parsed = parseVisualFormat(c.format, c.options, metrics, kViews);
        auto* error = std::get_if<FormatError>(&parsed);
        // The pointer is used in the lines below, so a format that parses after all must end the
        // test here.
        ASSERT_NE(error, nullptr) << c.format;
        EXPECT_EQ(error->format, c.format);
        EXPECT_EQ(error->position, c.position) << c.format << ": " << error->message;
        // Only a part of the message is compared, so the wording around it may change without
        // touching the table.
        EXPECT_THAT(error->message, ::testing::HasSubstr(c.messagePart)) << c.format;
    }
}
