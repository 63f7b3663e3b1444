// The planner's command line: the input is its arguments, split at NUL bytes;
// --now and --size also get the whole input as their value.

#include "FuzzSupport.h"

#include "app/shell/ProgramOptions.h"

#include <cmath>

namespace {

void check(const std::vector<std::string>& arguments) {
    std::string error;
    auto options = ProgramOptions::parse(arguments, error);
    if (!options) {
        fuzz::expect(!error.empty(), "a refused command line without a message");
        return;
    }
    if (options->size) {
        const auto [w, h] = *options->size;
        fuzz::expect(w >= 200 && w <= 8000 && h >= 200 && h <= 8000, "a window size out of range");
    }
    if (options->now) {
        fuzz::expect(std::isfinite(options->now->timeIntervalSince1970()), "a start time that is no number");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check({"--now", input});
    check({"--size", input});
    std::vector<std::string> arguments;
    size_t from = 0;
    for (size_t nul = input.find('\0'); nul != std::string::npos; nul = input.find('\0', from)) {
        arguments.push_back(input.substr(from, nul - from));
        from = nul + 1;
    }
    arguments.push_back(input.substr(from));
    check(arguments);
    return 0;
}
