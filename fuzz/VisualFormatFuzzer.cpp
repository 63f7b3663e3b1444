// Visual format strings: the first four bytes are the options, the rest the format.

#include "FuzzSupport.h"

#include "platform/ui/layout/VisualFormat.h"

#include <cmath>
#include <cstring>

using namespace ui::layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t options = 0;
    // An input shorter than four bytes keeps options at 0 and is used whole as the format.
    if (size >= sizeof options) {
        // Copying the bytes avoids a misaligned read, since data need not sit on a four-byte
        // boundary.
        std::memcpy(&options, data, sizeof options);
        data += sizeof options;
        size -= sizeof options;
    }
    const std::string format(reinterpret_cast<const char*>(data), size);
    // The huge and the negative metric push the arithmetic to its edges while names in the input
    // can still resolve.
    static const std::map<std::string, double> metrics = {{"m", 8}, {"wide", 120}, {"big", 1e9}, {"neg", -4}};
    static const std::set<std::string> views = {"a", "b", "c", "view1", "_x", "label"};
    auto result = parseVisualFormat(format, options, metrics, views);
    if (auto* error = std::get_if<FormatError>(&result)) {
        fuzz::expect(!error->message.empty(), "a refused format without a message");
        // Equality is allowed, because a format that breaks off early is reported at its end.
        fuzz::expect(error->position <= format.size(), "an error position past the format");
        return 0;
    }
    for (const auto& c : std::get<std::vector<FormatConstraint>>(result)) {
        fuzz::expect(std::isfinite(c.constant) && std::isfinite(c.multiplier), "a constraint with no number");
        fuzz::expect(c.firstItem == "|" || views.count(c.firstItem) > 0, "a constraint on an unknown view", c.firstItem);
        // An empty second item means the constraint has no other view, and "|" stands for the
        // superview, so neither is looked up.
        fuzz::expect(c.secondItem.empty() || c.secondItem == "|" || views.count(c.secondItem) > 0,
                     "a constraint to an unknown view", c.secondItem);
        (void)describe(c);
    }
    return 0;
}
