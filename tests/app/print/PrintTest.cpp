/*
 * Checks printing from three sides: how a paper size is picked from a locale or an option, what
 * `--pdf` writes, and how a finished PDF reaches a printer or a viewer. The PDF tests run the
 * program in this process through writePdf, then read the result back with pdfinfo, pdftotext and
 * pdfimages, which must therefore be installed. The delivery tests point PATH at a folder of small
 * shell scripts and turn the main run loop until the outcome arrives. Both kinds touch state that
 * belongs to the whole process, such as the environment, the run loop and the default store root,
 * so the order of setup and teardown matters.
 */
#include "app/print/PrintDelivery.h"
#include "app/print/PrintPaper.h"
#include "app/shell/PlannerProgram.h"
#include "app/shell/ProgramOptions.h"

#include "../AppTestSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/controllers/Application.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

using qmtest::berlin;

namespace {

// Collects standard output only. The exit status is dropped and a command that cannot run gives an
// empty string, so such a failure shows up later, as text a test did not find.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The same number for first and last page limits the text to that one page, counted from 1, and
// the final "-" sends it to standard output. The path stands in single quotes, so it must not
// contain one.
std::string pageText(const std::string& pdf, int page) {
    const std::string n = std::to_string(page);
    return output("pdftotext -f " + n + " -l " + n + " '" + pdf + "' -");
}

// --pdf as the program runs it, on the world's store; the exit status.
int writePdf(qmtest::PlannerWorld& world, std::vector<std::string> arguments) {
    // Every run gets the world's own store and calendar access; the test's arguments follow and
    // hold only what that test is about.
    std::vector<std::string> all{"--store", world.root().string(), "--calendar-access", "granted"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string error;
    auto options = ProgramOptions::parse(all, error);
    EXPECT_TRUE(options) << error;
    // GoogleTest's ASSERT macros need a function that returns void, so the failure is recorded
    // with EXPECT and this return keeps the empty options from being used.
    if (!options)
        return -1;
    // The run loop is shared by all tests in the process, so its clock mode is remembered here and
    // put back after the run.
    const bool wasManual = foundation::RunLoop::main().manualTime();
    int status = -1;
    {
        // The inner scope destroys the program before the shared application and the default store
        // root are reset below.
        PlannerProgram program(*options);
        EXPECT_TRUE(program.prepare(error)) << error;
        status = program.run();
    }
    ui::Application::sharedApplication().reset();
    foundation::RunLoop::main().setManualTime(wasManual);
    store::EventStore::setDefaultRoot({});
    return status;
}

} // namespace

TEST(PrintPaperTest, LetterWhereTheRegionUsesItElseA4) {
    using Kind = PrintPaper::Kind;
    // The names cover a region with a codeset, a bare region, an "@euro" modifier, and names
    // without any region, which fall to A4. Canada counts as Letter in both languages, so the
    // region decides and not the language.
    const struct {
        const char* locale;
        Kind paper;
    } cases[] = {{"en_US.UTF-8", Kind::Letter}, {"en_CA.UTF-8", Kind::Letter}, {"fr_CA", Kind::Letter},
                 {"de_DE.UTF-8", Kind::A4},     {"en_GB.UTF-8", Kind::A4},     {"nl_NL@euro", Kind::A4},
                 {"C", Kind::A4},               {"POSIX", Kind::A4},           {"", Kind::A4}};
    for (const auto& c : cases)
        EXPECT_EQ(PrintPaper::forLocaleName(c.locale), c.paper) << c.locale;

    // The C library's order: LC_ALL, then LC_PAPER, then LANG.
    qmtest::ScopedEnv all("LC_ALL", std::nullopt), paper("LC_PAPER", "en_US.UTF-8"), lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(PrintPaper::forLocale(), Kind::Letter);
    // With all three variables set, LC_ALL wins: the result turns from Letter to A4 although
    // LC_PAPER still says en_US.
    qmtest::ScopedEnv overriding("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(PrintPaper::forLocale(), Kind::A4);

    EXPECT_EQ(PrintPaper::parse("Letter"), Kind::Letter);
    EXPECT_EQ(PrintPaper::parse("a4"), Kind::A4);
    // An unknown name gives no value rather than a default, which lets the option parser refuse
    // it.
    EXPECT_EQ(PrintPaper::parse("b5"), std::nullopt);
}

TEST(PrintPdfTest, OptionsGoTogetherAndRefuseNonsense) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    std::string error;
    auto options = ProgramOptions::parse({"--pdf", "out.pdf", "--weeks", "3", "--paper", "letter"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->pdf, "out.pdf");
    EXPECT_EQ(options->weeks, 3);
    EXPECT_EQ(options->paper, PrintPaper::Kind::Letter);
    EXPECT_TRUE(options->headless) << "a PDF never opens a window";

    // Each list breaks one rule: no file name, zero weeks, a number with a trailing letter, too
    // many weeks, an unknown paper, and `--weeks` or `--paper` without `--pdf`.
    const std::vector<std::vector<std::string>> bad = {
        {"--pdf"}, {"--pdf", "a.pdf", "--weeks", "0"}, {"--pdf", "a.pdf", "--weeks", "3x"},
        {"--pdf", "a.pdf", "--weeks", "521"}, {"--pdf", "a.pdf", "--paper", "b5"}, {"--weeks", "2"},
        {"--paper", "a4"},
    };
    for (const auto& arguments : bad) {
        // Cleared each time so that a message left by the case before cannot satisfy the check for
        // this one.
        error.clear();
        EXPECT_FALSE(ProgramOptions::parse(arguments, error)) << arguments.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST(PrintPdfTest, WritesOneSpreadAPageFromThisWeekWithItsTitlesAsText) {
    // 16 December 2026 is a Wednesday. Counted from Monday, the three pages are 14 to 20 December,
    // 21 to 27 December and 28 December to 3 January, so 5 January falls just outside.
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    world.addEvent("a", "Standup this week", berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10));
    world.addEvent("b", "Carol singing", berlin(2026, 12, 24, 18), berlin(2026, 12, 24, 19));
    world.addEvent("c", "New Year brunch", berlin(2027, 1, 1, 11), berlin(2027, 1, 1, 12));
    world.addEvent("d", "Beyond the third week", berlin(2027, 1, 5, 11), berlin(2027, 1, 5, 12));
    const auto pdf = (world.root().parent_path() / "weeks.pdf").string();
    ASSERT_EQ(writePdf(world, {"--pdf", pdf, "--weeks", "3", "--paper", "a4"}), 0);

    const std::string info = output("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
    // pdfinfo gives sizes in points, 72 to the inch. A4 is 297 by 210 mm, and 297 / 25.4 * 72 =
    // 841.89, so the long side comes first: the page is landscape.
    EXPECT_NE(info.find("841.89 x 595.276 pts (A4)"), std::string::npos) << info;
    const struct {
        int page;
        const char* shown;
        std::vector<const char*> absent;
    } pages[] = {{1, "Standup this week", {"Carol singing", "New Year brunch"}},
                 {2, "Carol singing", {"Standup this week", "New Year brunch"}},
                 {3, "New Year brunch", {"Carol singing", "Beyond the third week"}}};
    for (const auto& p : pages) {
        const std::string text = pageText(pdf, p.page);
        EXPECT_NE(text.find(p.shown), std::string::npos) << "page " << p.page << ":\n" << text;
        for (const char* other : p.absent)
            EXPECT_EQ(text.find(other), std::string::npos) << "page " << p.page << " has " << other;
    }
    // The theme's paper goes into the file once, however many pages show it.
    std::istringstream images(output("pdfimages -list '" + pdf + "'"));
    std::set<std::string> objects;
    size_t placed = 0;
    for (std::string line; std::getline(images, line);) {
        std::istringstream fields(line);
        std::vector<std::string> columns{std::istream_iterator<std::string>(fields), {}};
        // In the `pdfimages -list` table the third column is the type and the eleventh the object
        // number. The heading, the dashed rule and soft masks do not have "image" there and are
        // skipped.
        if (columns.size() < 11 || columns[2] != "image")
            continue;
        ++placed;
        objects.insert(columns[10]);
    }
    EXPECT_GE(placed, 3u) << "each page shows its paper";
    // One shared image on three pages gives 1 * 3 <= 3. A copy for each page would give 3 * 3 = 9
    // against 3 and fail.
    EXPECT_LE(objects.size() * 3, placed) << "the paper is in the file once";
    // Nothing was presented over the spread, so nothing counts as seen.
    EXPECT_FALSE(world.defaults().objectForKey("welcome_seen"));

    const auto letter = (world.root().parent_path() / "letter.pdf").string();
    // Without `--weeks` a single page is written. Landscape Letter is 11 by 8.5 inches, hence 792
    // by 612 points.
    ASSERT_EQ(writePdf(world, {"--pdf", letter, "--paper", "letter"}), 0);
    const std::string letterInfo = output("pdfinfo '" + letter + "'");
    EXPECT_NE(letterInfo.find("Pages:           1\n"), std::string::npos) << letterInfo;
    EXPECT_NE(letterInfo.find("792 x 612 pts (letter)"), std::string::npos) << letterInfo;
    // And without --paper the locale's: the world is in the United States.
    const auto local = (world.root().parent_path() / "local.pdf").string();
    ASSERT_EQ(writePdf(world, {"--pdf", local}), 0);
    EXPECT_NE(output("pdfinfo '" + local + "'").find("(letter)"), std::string::npos);
}

TEST(PrintPdfTest, AFileThatCannotBeWrittenFailsWithoutAFile) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    const auto pdf = world.root().parent_path() / "no-such-folder" / "weeks.pdf";
    EXPECT_EQ(writePdf(world, {"--pdf", pdf.string()}), 1);
    // The folder itself must still be absent, which rules out both a partial file and a folder
    // made along the way.
    EXPECT_FALSE(std::filesystem::exists(pdf.parent_path()));
}

TEST(PrintDeliveryTest, TheDefaultPrinterComesFromLpstat) {
    // The last case has the right wording but a blank name, which must count as no printer rather
    // than as a printer called "".
    const struct {
        const char* output;
        std::optional<std::string> printer;
    } cases[] = {{"system default destination: Office\n", "Office"},
                 {"system default destination: HP_LaserJet_4\n", "HP_LaserJet_4"},
                 {"no system default destination\n", std::nullopt},
                 {"", std::nullopt},
                 {"system default destination: \n", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(PrintDelivery::parseDefaultPrinter(c.output), c.printer) << c.output;
}

namespace {

// Programs on a PATH of their own that stand in for CUPS and the desktop.
class StubPrograms {
public:
    // PATH holds nothing but this folder, so an installed lp or xdg-open cannot be found. The
    // initialiser reads m_dir, which must therefore be declared before m_path.
    StubPrograms() : m_path("PATH", (m_dir.path() / "bin").string()) {
        std::filesystem::create_directories(m_dir.path() / "bin");
    }
    void add(const std::string& name, const std::string& body) {
        const auto file = m_dir.path() / "bin" / name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is made executable. Adding a name again replaces the earlier script.
        std::ofstream(file) << "#!/bin/sh\n" << body;
        ::chmod(file.c_str(), 0755);
    }
    std::filesystem::path folder() const { return m_dir.path(); }

    // Delivers `pdf` and waits on the main loop for the outcome.
    static PrintDelivery::Outcome deliver(const std::string& pdf) {
        std::optional<PrintDelivery::Outcome> outcome;
        PrintDelivery::deliver(pdf, "Week of 14 December 2026", [&](PrintDelivery::Outcome o) { outcome = o; });
        auto& loop = foundation::RunLoop::main();
        // Ends as soon as the callback has set the outcome, and gives up after 400 turns of 0.025
        // seconds, about 10 seconds, so a lost callback fails the test instead of hanging it.
        for (int turn = 0; turn < 400 && !outcome; ++turn)
            loop.runOnce(0.025);
        EXPECT_TRUE(outcome) << "no outcome";
        return outcome.value_or(PrintDelivery::Outcome{});
    }

private:
    qmtest::TempDir m_dir;
    qmtest::ScopedEnv m_path;
};

} // namespace

TEST(PrintDeliveryTest, EveryFailureIsToldWithWhereThePdfIs) {
    // The messages are compared as English text, so the language is fixed.
    foundation::ScopedEnvironment env("en_US", "Europe/Berlin", {"en"});
    StubPrograms stubs;
    const std::string pdf = (stubs.folder() / "quillmark-week-2026-12-14.pdf").string();
    std::ofstream(pdf) << "%PDF-1.5\n";
    // No CUPS and no xdg-open at all.
    auto none = StubPrograms::deliver(pdf);
    EXPECT_FALSE(none.delivered);
    EXPECT_NE(none.message.find("xdg-open is not installed"), std::string::npos) << none.message;
    EXPECT_NE(none.message.find(pdf), std::string::npos) << none.message;

    stubs.add("xdg-open", "exit 4\n");
    auto refused = StubPrograms::deliver(pdf);
    EXPECT_FALSE(refused.delivered);
    EXPECT_NE(refused.message.find("status 4"), std::string::npos) << refused.message;

    // Status 3 has its own wording, while the 4 above is reported by its number.
    stubs.add("xdg-open", "exit 3\n");
    auto noViewer = StubPrograms::deliver(pdf);
    EXPECT_FALSE(noViewer.delivered);
    EXPECT_NE(noViewer.message.find("No PDF viewer is set up"), std::string::npos) << noViewer.message;

    stubs.add("xdg-open", "exit 0\n");
    auto opened = StubPrograms::deliver(pdf);
    EXPECT_TRUE(opened.delivered) << opened.message;

    // A default printer that refuses the job: lp's own words are passed on.
    stubs.add("lpstat", "echo 'system default destination: Office'\n");
    // lp complains on standard error and exits with 1. The message has to carry the printer's
    // name, lp's text and the PDF's path together.
    stubs.add("lp", "echo 'lp: The printer or class does not exist.' >&2\nexit 1\n");
    auto lost = StubPrograms::deliver(pdf);
    EXPECT_FALSE(lost.delivered);
    EXPECT_NE(lost.message.find("Office"), std::string::npos) << lost.message;
    EXPECT_NE(lost.message.find("does not exist"), std::string::npos) << lost.message;
    EXPECT_NE(lost.message.find(pdf), std::string::npos) << lost.message;

    // A viewer that stays (xdg-open waiting for it) counts as open after a moment.
    stubs.add("lpstat", "echo 'no system default destination'\n");
    // `exec` turns the shell into the sleep, so the process being watched is the one that stays.
    // The full path is needed because PATH holds only the stubs.
    stubs.add("xdg-open", "exec /bin/sleep 4\n");
    auto waiting = StubPrograms::deliver(pdf);
    EXPECT_TRUE(waiting.delivered) << waiting.message;
}
