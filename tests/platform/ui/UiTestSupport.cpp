#include "UiTestSupport.h"

#include <cstdlib>
#include <random>

namespace uitest {

namespace {
// Before anything asks fontconfig: only DejaVu is visible to the tests.
const bool fontsPinned = [] {
    setenv("FONTCONFIG_FILE", QM_UI_TEST_FONTS, 1);
    return true;
}();
} // namespace

TempDir::TempDir() {
    (void)fontsPinned;
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() / ("qm-ui-test-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace uitest
