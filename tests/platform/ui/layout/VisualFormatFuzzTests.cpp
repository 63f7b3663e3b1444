// A deterministic stand-in for the libFuzzer run (fuzz/run-fuzzer.sh) that CI
// can afford: random mutations of valid formats, plus every input a fuzzer
// ever found troublesome.

#include "tests/platform/ui/layout/FormatFuzzCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace ui::layout;
using ui::layout::testing::checkFormatInput;

namespace {

std::vector<std::string> corpus()
{
    // From the source tree, whatever folder the test runs in.
    std::ifstream in(std::filesystem::path(QM_TEST_DATA_DIR).parent_path() / "platform" / "ui" / "layout" / "fuzz" /
                     "corpus.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace

TEST(VisualFormatFuzz, CorpusParsesCleanly)
{
    auto formats = corpus();
    ASSERT_GE(formats.size(), 10u);
    for (const std::string& format : formats) {
        auto parsed = parseVisualFormat(format, 0, ui::layout::testing::fuzzMetrics(), ui::layout::testing::fuzzViews());
        EXPECT_TRUE(std::holds_alternative<std::vector<FormatConstraint>>(parsed)) << format;
        EXPECT_EQ(checkFormatInput(format, 0), "") << format;
    }
}

TEST(VisualFormatFuzz, RandomMutationsNeverBreakTheParser)
{
    auto formats = corpus();
    ASSERT_FALSE(formats.empty());
    const std::string alphabet = "[]()|-@=<>,:HV0123456789.+-_abcmx";
    const uint32_t optionChoices[] = {0, AlignAllCenterY, AlignAllCenterX, AlignAllTop | AlignAllBottom,
                                      DirectionRightToLeft, DirectionLeftToRight | AlignAllLeading};
    std::mt19937 random(20261213);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    size_t parsedOk = 0;
    for (int iteration = 0; iteration < 6000; ++iteration) {
        std::string s = formats[pick(formats.size())];
        int mutations = pick(3) == 0 ? 2 + int(pick(3)) : 1;
        for (int m = 0; m < mutations; ++m) {
            size_t at = s.empty() ? 0 : pick(s.size() + 1);
            switch (pick(5)) {
            case 0: s.insert(at, 1, alphabet[pick(alphabet.size())]); break;
            case 1:
                if (!s.empty())
                    s.erase(std::min(at, s.size() - 1), 1);
                break;
            case 2:
                if (!s.empty())
                    s[std::min(at, s.size() - 1)] = alphabet[pick(alphabet.size())];
                break;
            case 3: { // splice part of another format in
                const std::string& other = formats[pick(formats.size())];
                size_t from = pick(other.size());
                s.insert(at, other.substr(from, pick(other.size() - from) + 1));
                break;
            }
            case 4: // a byte outside the grammar
                s.insert(at, 1, char(pick(256)));
                break;
            }
        }
        uint32_t options = optionChoices[pick(std::size(optionChoices))];
        std::string problem = checkFormatInput(s, options);
        ASSERT_EQ(problem, "") << "format \"" << s << "\" options " << options;
        parsedOk += std::holds_alternative<std::vector<FormatConstraint>>(
            parseVisualFormat(s, options, ui::layout::testing::fuzzMetrics(), ui::layout::testing::fuzzViews()));
    }
    // The mutations must reach past the first character check now and then.
    EXPECT_GT(parsedOk, 100u);
}

// Inputs that once went wrong, kept so they stay fixed.
TEST(VisualFormatFuzz, Regressions)
{
    const struct {
        std::string format;
        uint32_t options;
    } cases[] = {
        {std::string("[a]\0-[b]", 8), 0},
        {"[a(", 0},
        {"[a(@", 0},
        {"|-(", 0},
        {"V:", 0},
        {":", 0},
        {"H", 0},
        {"[a(>=0,>=5001111110111,11111111111111110)]", 0}, // huge numbers broke a required equality
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkFormatInput(c.format, c.options), "") << c.format;
}
