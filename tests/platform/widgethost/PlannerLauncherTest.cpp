/*
 * Checks how the widget host starts the planner: which URLs it accepts, which arguments it hands
 * on, where it finds the program, and in what order it looks for the widget plugin. For the
 * launches a small shell script plays the planner and writes its arguments to a file, which the
 * test waits for and compares. One test also changes the working folder, clock and default store,
 * which belong to the whole process, and puts them back at its end.
 */
#include "platform/widgethost/PlannerLauncher.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ConfigFolder.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/store/EventStore.h"
#include "platform/widgethost/HostOptions.h"
#include "platform/widgethost/WidgetPlugin.h"

#include "../foundation/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using widgethost::PlannerLauncher;

namespace {

TEST(PlannerLauncherTest, OnlyURLsThatCannotReadAsOptionsOrShellTextPass) {
    struct Case {
        std::string url;
        bool ok;
    };
    // An accepted URL becomes a bare argument of the planner, so a leading dash must fail, as it
    // would read as an option. Whitespace, a missing scheme and excessive length fail too; the
    // last row has 15 + 3000 = 3015 characters. Shell characters pass, because no shell sees them.
    const std::vector<Case> cases = {
        {"QuillmarkNew://", true},
        {"QuillmarkToday://", true},
        {"QuillmarkNew://$(touch${IFS}x);y`z`", true}, // odd, but only ever one argument
        {"--help", false},
        {"-QuillmarkNew://", false},
        {"QuillmarkNew:// x", false},
        {"QuillmarkNew://\nx", false},
        {"no-scheme", false},
        {"", false},
        {"Quill mark://", false},
        {"QuillmarkNew://" + std::string(3000, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlannerLauncher::isAcceptableURL(c.url), c.ok) << c.url;
}

TEST(PlannerLauncherTest, ThePlannerGetsTheURLAsOneArgumentWithoutAShell) {
    qmtest::TempDir dir;
    fs::path args = dir.path() / "args";
    fs::path program = dir.path() / "fake-planner";
    {
        // The enclosing block closes the stream before the launch: the script must be completely
        // written, and Linux refuses to execute a file that is still open for writing.
        std::ofstream script(program);
        // The script prints the argument count and then each argument, all followed by a bar. It
        // writes to a temporary name and renames it, so once the file exists under its final name
        // it is complete.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << args.string() << ".tmp'\nmv '" << args.string()
               << ".tmp' '" << args.string() << "'\n";
    }
    ::chmod(program.c_str(), 0755);
    PlannerLauncher launcher(program.string());
    // A shell that evaluated this text would create the file "owned", whose absence is checked
    // below. ${IFS} takes the place of a space, which isAcceptableURL refuses.
    std::string url = "QuillmarkNew://$(touch${IFS}" + (dir.path() / "owned").string() + ");`true`";
    ASSERT_TRUE(launcher.open(url));
    // The planner runs as a process of its own, so the test polls for up to 500 x 10 ms = 5 s. If
    // the file does not come, the text read stays empty and the comparison fails.
    for (int i = 0; i < 500 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(args);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "1|" + url + "|");
    EXPECT_FALSE(fs::exists(dir.path() / "owned"));

    // Two separate reasons for false: here the URL is refused although the program exists, below
    // the URL is fine but the program is missing.
    EXPECT_FALSE(launcher.open("--version"));
    EXPECT_FALSE(PlannerLauncher((dir.path() / "missing").string()).open("QuillmarkNew://"));
}

// What the widget was started with reaches the planner it opens: the same
// store (absolute, whatever the folder it runs in), its clock where it is now,
// the idiom, the demo; the URL stays the last argument.
TEST(PlannerLauncherTest, ThePlannerGetsTheWidgetsStoreClockAndIdiom) {
    qmtest::ScopedConfigHome config;
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
    qmtest::TempDir dir;
    fs::create_directories(dir.path() / "calendars" / "work");
    const fs::path cwd = fs::current_path();
    // Makes the relative "calendars" and "demo" in the rows resolve inside the temporary folder.
    fs::current_path(dir.path());
    auto parse = [](std::vector<std::string> words, widgethost::HostOptions& o) {
        // Inserted before the pointers are taken, since growing the vector may move its strings.
        words.insert(words.begin(), "quillmark-widget-host");
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        return widgethost::parseHostOptions(int(argv.size()), argv.data(), "test", o);
    };
    const std::string store = (dir.path() / "calendars").string();
    struct Case {
        std::vector<std::string> given, handed;
    };
    // The result has its own fixed order: the third row gives the idiom first but gets it back
    // last. Without options nothing is handed on.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--store", "calendars", "--now", "2026-12-16T10:00", "--idiom", "phone"},
         {"--store", store, "--now", "2026-12-16T10:00", "--idiom", "phone"}},
        {{"--idiom", "tablet", "--demo", "--store", "demo"}, {"--demo", "--store", (dir.path() / "demo").string(), "--idiom", "tablet"}},
    };
    for (const auto& c : cases) {
        widgethost::HostOptions o;
        ASSERT_EQ(parse(c.given, o), 0);
        EXPECT_EQ(widgethost::plannerArguments(o), c.handed);
    }
    // The demo is made as the planner makes it, with its own settings folder.
    EXPECT_FALSE(fs::is_empty(dir.path() / "demo"));
    EXPECT_EQ(foundation::ConfigFolder::path(), dir.path() / "demo-settings");
    // Parsing the demo row moved the settings folder, so the override is emptied before more
    // options are parsed.
    foundation::ConfigFolder::setOverride({});
    {
        widgethost::HostOptions o;
        // The exit codes differ: 2 for a value that is not understood, 1 for a store that does not
        // exist.
        EXPECT_EQ(parse({"--idiom", "watch"}, o), 2);
        EXPECT_EQ(parse({"--store", "missing"}, o), 1);
    }

    fs::path args = dir.path() / "args";
    fs::path program = dir.path() / "fake-planner";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << args.string() << ".tmp'\nmv '" << args.string()
               << ".tmp' '" << args.string() << "'\n";
    }
    ::chmod(program.c_str(), 0755);
    PlannerLauncher launcher(program.string(), {"--store", store, "--idiom", "phone"});
    ASSERT_TRUE(launcher.open("QuillmarkToday://"));
    for (int i = 0; i < 500 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(args);
    std::stringstream got;
    got << in.rdbuf();
    // Four fixed arguments and the URL make the count of 5.
    EXPECT_EQ(got.str(), "5|--store|" + store + "|--idiom|phone|QuillmarkToday://|");
    // The working folder must also leave the temporary one before that is removed.
    fs::current_path(cwd);
    foundation::Clock::reset();
    store::EventStore::setDefaultRoot("");
}

TEST(PlannerLauncherTest, TheProgramIsFoundOnAnAbsolutePath) {
    qmtest::TempDir dir;
    fs::path program = dir.path() / "qm-fake-planner-program";
    // The unnamed stream closes at the end of this statement, before the file is made executable.
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    {
        // The relative entry stands first, so the search has to get past it to the absolute
        // folder.
        qmtest::ScopedEnv path("PATH", "relative/bin:" + dir.path().string());
        EXPECT_EQ(PlannerLauncher::findProgram("qm-fake-planner-program"), program.string());
    }
    {
        qmtest::ScopedEnv path("PATH", "/nonexistent");
        EXPECT_EQ(PlannerLauncher::findProgram("qm-fake-planner-program"), "");
    }
}

TEST(WidgetPluginTest, SearchOrderIsExplicitThenEnvironmentThenInstalledTree) {
    // An explicit path stands alone, with no fallback behind it.
    EXPECT_EQ(widgethost::WidgetPlugin::searchPaths("/x/w.so"), (std::vector<std::string>{"/x/w.so"}));
    qmtest::ScopedEnv env("QM_WIDGET_PLUGIN", "/from/env.so");
    auto paths = widgethost::WidgetPlugin::searchPaths("");
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/from/env.so");
    fs::path bin = widgethost::executableDirectory();
    // For an executable in /usr/bin this is /usr/lib/quillmark/quillmark-widget.so.
    EXPECT_EQ(paths[1], (bin.parent_path() / "lib/quillmark/quillmark-widget.so").string());

    std::string error;
    EXPECT_FALSE(widgethost::WidgetPlugin::loadFirst({"/nonexistent/a.so", "/nonexistent/b.so"}, error));
    // The message names the last candidate, so the search went on after the first one failed.
    EXPECT_NE(error.find("/nonexistent/b.so"), std::string::npos);
}

} // namespace
