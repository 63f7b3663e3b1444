// libFuzzer entry: the first byte picks the options, the rest is the format.
// Build and run with tests/platform/ui/layout/fuzz/run-fuzzer.sh.

#include "tests/platform/ui/layout/FormatFuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // There is no options byte to read, and size - 1 would wrap round to a huge length.
    if (size == 0)
        return 0;
    // The count must match the modulus below. The last entry is a bit the parser refuses as an
    // unknown option.
    static const uint32_t optionChoices[] = {0,
                                             ui::layout::AlignAllCenterY,
                                             ui::layout::AlignAllCenterX,
                                             ui::layout::AlignAllTop | ui::layout::AlignAllBottom,
                                             ui::layout::AlignAllLeading,
                                             ui::layout::DirectionRightToLeft,
                                             ui::layout::DirectionLeftToRight | ui::layout::AlignAllLastBaseline,
                                             1u << 0};
    // A byte of 13 gives 13 % 8 = 5, DirectionRightToLeft.
    uint32_t options = optionChoices[data[0] % 8];
    // The explicit length keeps zero bytes inside the format.
    std::string format(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string problem = ui::layout::testing::checkFormatInput(format, options);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: \"%s\"\n", problem.c_str(), format.c_str());
        // libFuzzer takes the abort as a crash and keeps the input.
        std::abort();
    }
    return 0;
}
