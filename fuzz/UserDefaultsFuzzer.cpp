// Settings files from anywhere: the standard defaults file and a group
// suite's file hold the input, and every kind of read and one write run on
// them. The first line of the input is the suite's name.

#include "FuzzSupport.h"

#include "platform/foundation/UserDefaults.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void readEverything(foundation::UserDefaults& defaults, const std::string& text) {
    // Keys a settings file holds, and some found in the input itself.
    std::vector<std::string> keys = {"", "firstWeekday", "selectedCalendars", "calendarAccess", "x"};
    for (size_t quote = text.find('"'); quote != std::string::npos && keys.size() < 12;
         quote = text.find('"', quote + 1)) {
        size_t close = text.find('"', quote + 1);
        if (close == std::string::npos) {
            break;
        }
        keys.push_back(text.substr(quote + 1, close - quote - 1));
        quote = close;
    }
    for (const auto& key : keys) {
        (void)defaults.objectForKey(key);
        (void)defaults.stringForKey(key);
        (void)defaults.integerForKey(key);
        (void)defaults.doubleForKey(key);
        (void)defaults.boolForKey(key);
        (void)defaults.stringArrayForKey(key);
    }
    defaults.setInteger(7, keys.back());
    fuzz::expect(defaults.integerForKey(keys.back()) == 7, "a setting just made reads back different");
    (void)defaults.synchronize();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path dir = fuzz::scratch();
    std::error_code ec;
    fs::remove_all(dir / "config", ec);
    fs::remove_all(dir / "file", ec);

    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string suite = newline == std::string::npos ? QM_APP_GROUP_SUITE : input.substr(0, newline);
    const std::string text = newline == std::string::npos ? input : input.substr(newline + 1);

    // A file of its own.
    const fs::path file = dir / "file" / "defaults.json";
    writeFile(file, text);
    readEverything(*foundation::UserDefaults::withFile(file), text);

    // A group suite under the config folder, by a name from the input.
    foundation::UserDefaults group(suite);
    const fs::path groupFile = group.filePath();
    fuzz::expect(groupFile.lexically_normal().string().rfind((dir / "config").string(), 0) == 0,
                 "a suite's file outside the config folder", groupFile.string());
    writeFile(groupFile, text);
    readEverything(group, text);
    return 0;
}
