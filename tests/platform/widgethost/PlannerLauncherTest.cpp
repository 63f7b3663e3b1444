/*
 * Checks which URLs may be handed to the planner, how they reach its process, and where the
 * planner program and the widget plugin are looked for. A small shell script plays the planner and
 * writes down the arguments it got. Tests that need files work in a temporary folder, and changes
 * to PATH and QM_WIDGET_PLUGIN are scoped.
 */
#include "platform/widgethost/PlannerLauncher.h"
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
    // Refused are a leading hyphen, whitespace, a missing scheme, empty text and a URL of more
    // than 3000 characters. Shell characters alone are no reason to refuse.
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
        // The script prints the argument count and then each argument, so one URL gives "1|url|".
        // It writes to a .tmp file and renames it, so the waiting loop cannot see half the text.
        // The block closes the stream first, since Linux refuses to run a file still open for
        // writing.
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << args.string() << ".tmp'\nmv '" << args.string()
               << ".tmp' '" << args.string() << "'\n";
    }
    ::chmod(program.c_str(), 0755);
    PlannerLauncher launcher(program.string());
    // If a shell ever expanded this text, the file named owned would appear.
    std::string url = "QuillmarkNew://$(touch${IFS}" + (dir.path() / "owned").string() + ");`true`";
    ASSERT_TRUE(launcher.open(url));
    // open does not wait for the script, so allow up to 500 * 10 ms = 5 s.
    for (int i = 0; i < 500 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(args);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "1|" + url + "|");
    EXPECT_FALSE(fs::exists(dir.path() / "owned"));

    EXPECT_FALSE(launcher.open("--version"));
    EXPECT_FALSE(PlannerLauncher((dir.path() / "missing").string()).open("QuillmarkNew://"));
}

TEST(PlannerLauncherTest, TheProgramIsFoundOnAnAbsolutePath) {
    qmtest::TempDir dir;
    fs::path program = dir.path() / "qm-fake-planner-program";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    {
        // The program lies in the second entry, so the search must get past the relative one.
        qmtest::ScopedEnv path("PATH", "relative/bin:" + dir.path().string());
        EXPECT_EQ(PlannerLauncher::findProgram("qm-fake-planner-program"), program.string());
    }
    {
        qmtest::ScopedEnv path("PATH", "/nonexistent");
        EXPECT_EQ(PlannerLauncher::findProgram("qm-fake-planner-program"), "");
    }
}

TEST(WidgetPluginTest, SearchOrderIsExplicitThenEnvironmentThenInstalledTree) {
    // An explicit path is the sole candidate, with no fallback behind it.
    EXPECT_EQ(widgethost::WidgetPlugin::searchPaths("/x/w.so"), (std::vector<std::string>{"/x/w.so"}));
    qmtest::ScopedEnv env("QM_WIDGET_PLUGIN", "/from/env.so");
    auto paths = widgethost::WidgetPlugin::searchPaths("");
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/from/env.so");
    fs::path bin = widgethost::executableDirectory();
    EXPECT_EQ(paths[1], (bin.parent_path() / "lib/quillmark/quillmark-widget.so").string());

    std::string error;
    // Both candidates fail, and the error must name the last one too.
    EXPECT_FALSE(widgethost::WidgetPlugin::loadFirst({"/nonexistent/a.so", "/nonexistent/b.so"}, error));
    EXPECT_NE(error.find("/nonexistent/b.so"), std::string::npos);
}

} // namespace
