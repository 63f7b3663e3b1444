// What the installed programs rely on from their surroundings: where the demo's
// settings go, and whether the desktop can open the promoted app's address.
#include "platform/store/DemoStore.h"
#include "platform/foundation/ConfigFolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"
#include "platform/ui/controllers/Application.h"
#include "tests/platform/foundation/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using qmtest::ScopedEnv;
using qmtest::TempDir;

namespace {

// The braced second argument is an end-of-stream iterator, so the whole file is returned as
// written, line breaks included. A file that can't be opened gives an empty string, which fails
// the comparisons and searches below instead of stopping the test.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders first, because opening a stream doesn't. The unnamed stream
// closes at the end of its statement, so the text is on disk before the caller goes on. An
// existing file is replaced.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Ends a test's override whatever happens in it.
struct OverrideGuard {
    // An empty path ends the override, and the decision is reloaded after that. A guard declared
    // after the TempDir and ScopedEnv is destroyed before them, so this runs while the test's
    // folder still exists.
    ~OverrideGuard() {
        foundation::ConfigFolder::setOverride({});
        store::Authorization::reload();
    }
};

} // namespace

TEST(ConfigFolderTest, AnOverrideMovesSettingsGroupAndDecisionEvenAfterTheyWereRead) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "user").string());
    OverrideGuard guard;
    const fs::path user = dir.path() / "user" / "quillmark";
    writeFile(user / "defaults.json", "{\"pref_theme\": 3}\n");
    writeFile(user / "privacy.json", "{\"calendars\": \"denied\"}\n");
    store::Authorization::reload();

    // Both objects are made before the override and used again after it, and the assertions force
    // a first read. A value or path held from that read would then show up below as the user's 3
    // or Denied.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    foundation::UserDefaults group(QM_APP_GROUP_SUITE);
    ASSERT_EQ(defaults.integerForKey("pref_theme"), 3);
    ASSERT_EQ(store::Authorization::status(), store::AuthorizationStatus::Denied);

    const fs::path demo = dir.path() / "demo-settings";
    foundation::ConfigFolder::setOverride(demo);
    EXPECT_EQ(foundation::ConfigFolder::path(), demo);
    // The demo folder has no files yet, so the missing key reads as 0 and the missing decision as
    // NotDetermined.
    EXPECT_EQ(defaults.integerForKey("pref_theme"), 0) << "the user's value must not show through";
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::NotDetermined);
    defaults.setInteger(5, "pref_theme");
    group.setStringArray({"work"}, "selected");
    ASSERT_TRUE(store::Authorization::record(true));

    EXPECT_EQ(defaults.filePath(), demo / "defaults.json");
    EXPECT_EQ(group.filePath(), demo / "group" / (std::string(QM_APP_GROUP_SUITE) + ".json"));
    EXPECT_NE(readFile(demo / "defaults.json").find("\"pref_theme\": 5"), std::string::npos);
    EXPECT_NE(readFile(demo / "privacy.json").find("granted"), std::string::npos);
    // The user's files must match what was written byte for byte, and no group folder may have
    // appeared. Otherwise one of the three writes above went to the wrong place.
    EXPECT_EQ(readFile(user / "defaults.json"), "{\"pref_theme\": 3}\n");
    EXPECT_EQ(readFile(user / "privacy.json"), "{\"calendars\": \"denied\"}\n");
    EXPECT_FALSE(fs::exists(user / "group"));

    // Back on the user's folder, the same object must give 3 again, not the 5 stored for the demo.
    foundation::ConfigFolder::setOverride({});
    EXPECT_EQ(foundation::ConfigFolder::path(), user);
    EXPECT_EQ(defaults.integerForKey("pref_theme"), 3);
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::Denied);
}

TEST(DemoStoreTest, SettingsLieBesideTheStore) {
    const std::string cwd = fs::current_path().string();
    // Trailing, doubled and dot separators must not change the result, and a relative root is
    // taken from the working directory. "/" has no last name to extend with "-settings", so a
    // fixed hidden name inside it is expected.
    struct Case {
        std::string root, settings;
    } cases[] = {
        {"/data/quillmark/demo", "/data/quillmark/demo-settings"},
        {"/data/quillmark/demo/", "/data/quillmark/demo-settings"},
        {"/data/./quillmark//demo", "/data/quillmark/demo-settings"},
        {"demo", cwd + "/demo-settings"},
        {"/", "/.quillmark-demo-settings"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store::DemoStore::settingsFolder(c.root), c.settings) << c.root;
}

// Stand-ins for xdg-mime on PATH: one that knows a software centre for appstream://.
class DesktopHandlerTest : public ::testing::Test {
protected:
    // The application object is shared by the whole process, so a handler set by one test would
    // stay for the next without a reset on both sides.
    void SetUp() override { ui::Application::sharedApplication().reset(); }
    void TearDown() override { ui::Application::sharedApplication().reset(); }

    void installXdgMime(const std::string& script) {
        const fs::path program = m_bin.path() / "xdg-mime";
        writeFile(program, "#!/bin/sh\n" + script);
        fs::permissions(program, fs::perms::owner_all);
    }

    // Must stay above m_path: members are initialised in declaration order, and m_path reads this
    // folder's path. PATH then holds nothing else, so an xdg-mime on the host can't answer.
    TempDir m_bin;
    ScopedEnv m_path{"PATH", m_bin.path().string()};
};

TEST_F(DesktopHandlerTest, TheDefaultHandlerOffersOnlySchemesTheDesktopCanOpen) {
    auto& app = ui::Application::sharedApplication();
    const std::string store = "appstream://org.quillmark.Stickies";
    EXPECT_FALSE(app.canOpenURL(store)) << "no xdg-mime at all";

    installXdgMime("[ \"$1 $2\" = 'query default' ] || exit 2\n"
                   "case \"$3\" in x-scheme-handler/appstream) echo org.gnome.Software.desktop ;; esac\n");
    EXPECT_TRUE(app.canOpenURL(store));
    EXPECT_TRUE(app.canOpenURL("AppStream://org.quillmark.Stickies")) << "schemes are case-insensitive";
    EXPECT_FALSE(app.canOpenURL("mailto:someone@localhost")) << "an empty answer: nobody handles it";
    EXPECT_FALSE(app.canOpenURL("not a url"));

    // Prints a handler but exits with 1, so output alone must not count. The same address was
    // openable a moment ago, so an answer remembered from then would fail here too.
    installXdgMime("echo org.gnome.Software.desktop; exit 1\n");
    EXPECT_FALSE(app.canOpenURL(store)) << "a failing query counts as no handler";

    // A handler the application was given decides for itself.
    app.setDesktopURLHandler([](const std::string&) { return true; });
    EXPECT_TRUE(app.canOpenURL("mailto:someone@localhost"));
}
