// The widget host program with the real plug-in: printed lines, screenshots,
// a missing plug-in, following changes, and an installed tree.

#include "WidgetTestSupport.h"
#include "platform/ui/Font.h"
#include "platform/widgethost/WidgetPlugin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

// Starts the widget host as a child process against a temporary calendar folder and compares its
// exit code, stdout, stderr or PNG header with what the events and a fixed clock should give. The
// fixture writes three events and an environment. Its argument builder puts the store, the time
// and the access state in front of a test's own options, and the child wrapper collects the output
// while it waits. Output strings grow only during a wait, so a test has to wait before it reads
// them. Across the tests, 0 is success, 1 a plug-in that cannot be used and 2 a refused command
// line. One test instead loads the plug-in into the test process itself.
extern char** environ;

namespace fs = std::filesystem;
using widgettest::CalendarFolder;

namespace {

// Starts an event row in the default listing, trailing space included. It is a plain pointer, so a
// std::string has to stand on one side of any + that joins it to a literal.
constexpr const char* Dot = "\u25CF ";

// A child process with its output on pipes. Killed (by its own id) if still running at the end.
class Child {
public:
    // Takes args by value because posix_spawn wants writable char pointers, and these point
    // straight into the vector's strings. args must not be empty: its first entry is the program
    // to run.
    Child(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
        // Merging through a map leaves one entry per name; joining the two lists could hand the
        // child the same variable twice.
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            if (eq != std::string::npos)
                all[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // Runs after the inherited variables are copied, so a test's LANG or TZ wins over the one
        // of the calling shell.
        for (const auto& [k, v] : env)
            all[k] = v;
        // Erased after the merge, so the variable reaches the child neither from the shell nor
        // from env. The plug-in then comes from --plugin or from the host's own search, which the
        // install test relies on.
        all.erase("QM_WIDGET_PLUGIN");
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : all)
            envStrings.push_back(k + "=" + v);
        // Pointers are taken only once envStrings is complete; a later push_back could move the
        // strings and leave envp dangling.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2], err[2];
        // Close-on-exec keeps the pipe ends themselves out of the child. The copies that adddup2
        // makes on 1 and 2 do not inherit the flag, so stdout and stderr stay open there.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // Does no PATH search, so argv[0] has to be a path to the program.
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
    }
    // A following host never ends by itself within a test, so it is ended here. The blocking
    // waitpid reaps it, which leaves no zombie and means the host is gone before the fixture's
    // temporary folder is destroyed.
    ~Child() {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_err);
    }

    // Reads until the child exits (or `seconds` pass); returns its exit code, -1 on timeout.
    int wait(double seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (std::chrono::steady_clock::now() < deadline) {
            // Draining the pipes between checks matters: a child that fills a pipe blocks in write
            // and would never exit. Each round waits at most 50 ms for output before it looks at
            // the process again.
            pump(50);
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The id is free for reuse once waitpid has reaped it, so the destructor must not
                // signal it any more.
                m_exited = true;
                // Picks up what the child wrote between the last pump and its exit.
                pump(0);
                // A child ended by a signal has no exit code; 128 stands for that and differs from
                // the 0, 1 and 2 the tests expect.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
        }
        return -1;
    }
    // Reads until stdout holds `text` (or `seconds` pass).
    bool waitForOutput(const std::string& text, double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        // Searches everything collected since the start, so text that arrived during an earlier
        // wait counts too. To detect a new block, wait for text that earlier blocks cannot
        // contain.
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            pump(50);
        return out.find(text) != std::string::npos;
    }

    // Everything read so far, never trimmed; updated only inside wait and waitForOutput.
    std::string out, err;

private:
    // Waits up to ms for either pipe, then empties both. The descriptors are non-blocking, so a
    // read loop ends with -1 when nothing is left for now and with 0 once the writer has closed;
    // blocking ones would hang on the quiet pipe.
    void pump(int ms) {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        ::poll(fds, 2, ms);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_out, buffer, sizeof buffer)) > 0)
            out.append(buffer, size_t(n));
        while ((n = ::read(m_err, buffer, sizeof buffer)) > 0)
            err.append(buffer, size_t(n));
    }

    // Stays -1 when nothing was started, which keeps the destructor from signalling.
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    // Set once wait has reaped the child.
    bool m_exited = false;
};

// Every test gets its own folder and environment, so one may add events or change env without
// touching the next.
class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.addCalendar("home", "Home", "#3A7BD5");
        folder.addCalendar("work", "Work", "#D9534F");
        // Seen from the default time of 09:00 on 14 October, the dentist is still to come, the
        // night shift ended an hour ago and the birthday lasts all day. An all-day end date is
        // exclusive, so 14 to 15 October is a single day.
        folder.addEvent("home", "dentist", CalendarFolder::timed("20251014T093000", "20251014T103000"), "Dentist");
        folder.addEvent("work", "night", CalendarFolder::timed("20251013T220000", "20251014T080000"), "Night shift");
        folder.addEvent("home", "birthday", CalendarFolder::allDay("20251014", "20251015"), "Grandma's birthday");
        // The XDG folders keep the user's own settings and data out of the run; LANG and TZ pin
        // the date wording and the local times the tests compare.
        env = {{"XDG_CONFIG_HOME", (dir.path() / "config").string()},
               {"XDG_DATA_HOME", (dir.path() / "data").string()},
               {"XDG_CACHE_HOME", (dir.path() / "cache").string()},
               {"LANG", "en_GB.UTF-8"},
               {"TZ", "Europe/Berlin"},
               {"QM_RESOURCES_DIR", QM_RESOURCES_DIR}};
    }
    // Tests overwrite values by position: index 4 is the time after --now and index 6 the state
    // after --calendar-access. extra starts at index 7, so anything inserted before it shifts
    // those positions.
    std::vector<std::string> hostArgs(std::vector<std::string> extra, const std::string& program = QM_WIDGET_HOST_PROGRAM) {
        std::vector<std::string> args = {program, "--store", folder.root().string(), "--now", "2025-10-14T09:00",
                                         "--calendar-access", "granted"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Must stay above folder, whose initialiser uses dir.path(); members are built in declaration
    // order.
    qmtest::TempDir dir;
    CalendarFolder folder{dir.path() / "calendars"};
    std::map<std::string, std::string> env;
};

// The night shift is listed although it ended at 08:00, so the day's list is not cut at the
// current time. It has no time in front because it began the day before.
TEST_F(HostProgramTest, PrintWritesTheDateThenOneLinePerEvent) {
    Child host(hostArgs({"--print", "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
    ASSERT_EQ(host.wait(), 0) << host.err;
    // --now reaches the plug-in: host and widget share one clock.
    EXPECT_EQ(host.out, std::string("14 October\n") + Dot + "Night shift\n" + Dot + "Grandma's birthday\n" + Dot +
                            "09:30 Dentist\n");

    env["LANG"] = "de_DE.UTF-8";
    Child german(hostArgs({"--print", "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
    ASSERT_EQ(german.wait(), 0) << german.err;
    EXPECT_EQ(german.out.substr(0, german.out.find('\n')), "14. Oktober");
}

TEST_F(HostProgramTest, PrintingLoadsNoGraphicsAudioOrFontLibrary) {
    env["LD_DEBUG"] = "libs"; // the loader names every library it loads, on stderr
    for (const char* format : {"", "json", "{start-time} {title}"}) {
        std::vector<std::string> args{"--print", "--plugin", QM_WIDGET_PLUGIN_FILE};
        // Without text in the format the option is left out, so the default listing is checked as
        // well.
        if (*format)
            args.insert(args.end(), {"--format", format});
        Child host(hostArgs(args), env);
        ASSERT_EQ(host.wait(), 0) << host.err;
        EXPECT_NE(host.out.find("Dentist"), std::string::npos) << format;
        // Proves that the loader report was captured; with an empty stderr the checks for absent
        // libraries below would pass without testing anything.
        EXPECT_NE(host.err.find("quillmark-widget.so"), std::string::npos) << "no loader report";
        for (const char* library : {"quillmark-widget-ui", "libSDL2", "libpango", "libcairo", "libfontconfig",
                                    "libfreetype", "libharfbuzz", "libpulse", "libasound", "libX11", "libwayland",
                                    "libgdk_pixbuf", "librsvg"})
            EXPECT_EQ(host.err.find(library), std::string::npos) << library << " with --format " << format;
    }
}

TEST_F(HostProgramTest, DaysAndSearchPrintEachDayWithItsRows) {
    // Splits at newlines and keeps only terminated lines: "a\nb" gives just "a", so a last line
    // without its newline shows up as a wrong count.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        return out;
    };
    Child days(hostArgs({"--print", "--days", "2", "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
    ASSERT_EQ(days.wait(), 0) << days.err;
    auto printed = lines(days.out);
    // Two day headings and three rows: 15 October has no events but still gets its heading.
    ASSERT_EQ(printed.size(), 5u) << days.out;
    EXPECT_NE(printed[0].find("14 October 2025"), std::string::npos) << printed[0];
    EXPECT_EQ(std::vector<std::string>(printed.begin() + 1, printed.begin() + 4),
              (std::vector<std::string>{std::string(Dot) + "Night shift", std::string(Dot) + "Grandma's birthday",
                                        std::string(Dot) + "09:30 Dentist"}));
    EXPECT_NE(printed[4].find("15 October 2025"), std::string::npos) << printed[4];

    // Letter case does not matter; only days with a match show.
    Child search(hostArgs({"--print", "--search", "DENT", "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
    ASSERT_EQ(search.wait(), 0) << search.err;
    printed = lines(search.out);
    ASSERT_EQ(printed.size(), 2u) << search.out;
    EXPECT_EQ(printed[1], std::string(Dot) + "09:30 Dentist");

    // As the planner lists them: each event once, under the day it starts, that day furthest ahead first,
    // and within a day by start time. The night shift overlaps both days.
    Child several(hostArgs({"--print", "--search", "t", "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
    ASSERT_EQ(several.wait(), 0) << several.err;
    printed = lines(several.out);
    // The letter t occurs in all three titles, which gives two headings and three rows. 13 October
    // lies before --now, so the search reaches into the past, and under its own start day the
    // night shift does show 22:00.
    ASSERT_EQ(printed.size(), 5u) << several.out;
    EXPECT_NE(printed[0].find("14 October 2025"), std::string::npos) << printed[0];
    EXPECT_EQ(printed[1], std::string(Dot) + "Grandma's birthday");
    EXPECT_EQ(printed[2], std::string(Dot) + "09:30 Dentist");
    EXPECT_NE(printed[3].find("13 October 2025"), std::string::npos) << printed[3];
    EXPECT_EQ(printed[4], std::string(Dot) + "22:00 Night shift");

    // In turn: --days without --print, a count of zero, trailing text after a number, a search for
    // nothing, and --follow combined with --days.
    for (auto bad : std::vector<std::vector<std::string>>{{"--days", "2"}, {"--print", "--days", "0"},
                                                           {"--print", "--days", "2x"}, {"--print", "--search", ""},
                                                           {"--print", "--follow", "--days", "2"}}) {
        Child refused(hostArgs(bad), env);
        EXPECT_EQ(refused.wait(), 2) << bad.back();
    }
}

TEST_F(HostProgramTest, WithoutAccessOnlyTheDatePrints) {
    auto args = hostArgs({"--print", "--plugin", QM_WIDGET_PLUGIN_FILE});
    // Replaces the "granted" that hostArgs put after --calendar-access. Denied access is not an
    // error: the exit code stays 0.
    args[6] = "denied";
    Child host(args, env);
    ASSERT_EQ(host.wait(), 0) << host.err;
    EXPECT_EQ(host.out, "14 October\n");
}

TEST_F(HostProgramTest, HeadlessScreenshotHasTheHostsSize) {
    fs::path png = dir.path() / "widget.png";
    Child host(hostArgs({"--headless", "--screenshot", png.string(), "--plugin", QM_WIDGET_PLUGIN_FILE, "--expanded"}), env);
    ASSERT_EQ(host.wait(), 0) << host.err;
    std::ifstream file(png, std::ios::binary);
    // Zero-filled to full length, so a missing or short file fails the "PNG" check below instead
    // of making be32 read past the end.
    std::string header(24, '\0');
    file.read(header.data(), 24);
    ASSERT_EQ(header.substr(1, 3), "PNG");
    // PNG stores width at byte 16 and height at byte 20, highest byte first: 0, 0, 1, 104 gives
    // 256 + 104 = 360. The uint8_t cast comes first because a signed char of 128 or more would
    // otherwise spread its sign bit over the upper bytes.
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(header[at])) << 24) | (uint32_t(uint8_t(header[at + 1])) << 16) |
               (uint32_t(uint8_t(header[at + 2])) << 8) | uint32_t(uint8_t(header[at + 3]));
    };
    EXPECT_EQ(be32(16), 360u);
    // Expanded: the host's header, then the date line, three one-line rows and 20 points,
    // but never less than the compact widget's 110.
    ui::Font font = ui::Font::systemFontOfSize(13);
    // With a line height of 18 a row is 36 - 13 = 23, so the content is 24 + 69 + 20 = 113 and the
    // picture 145 high. With 16 the content is 101, the minimum of 110 applies and the picture is
    // 142 high.
    double row = std::ceil(2 * font.lineHeight()) - 13;
    EXPECT_NEAR(double(be32(20)), 32 + std::max(110.0, std::ceil(24 + 3 * row + 20)), 1.0);
}

TEST_F(HostProgramTest, AMissingOrForeignPluginIsNamed) {
    Child missing(hostArgs({"--print", "--plugin", (dir.path() / "nothing.so").string()}), env);
    EXPECT_EQ(missing.wait(), 1);
    EXPECT_NE(missing.err.find("no widget plug-in found"), std::string::npos) << missing.err;

    fs::path bogus = dir.path() / "bogus.so";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // host starts.
    std::ofstream(bogus) << "not a library";
    Child foreign(hostArgs({"--print", "--plugin", bogus.string()}), env);
    EXPECT_EQ(foreign.wait(), 1);
    EXPECT_NE(foreign.err.find("bogus.so"), std::string::npos) << foreign.err;

    // 30 February has the right form but is no real date. It follows the valid --now that hostArgs
    // already supplies.
    Child badOption(hostArgs({"--now", "2025-02-30T09:00"}), env);
    EXPECT_EQ(badOption.wait(), 2);
    // NaN makes every ordinary comparison false, so a check written as "too small or too large"
    // would let it through. The last two cover trailing text and a well-formed size that is still
    // refused.
    for (const char* size : {"nanxnan", "360xnan", "infx110", "360x110junk", "50x110"}) {
        Child badSize(hostArgs({"--print", "--size", size}), env);
        EXPECT_EQ(badSize.wait(), 2) << size;
    }
}

TEST_F(HostProgramTest, FollowPrintsAgainWhenTheCalendarChanges) {
    Child host(hostArgs({"--print", "--follow", "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
    // A blank line closes each block, so this match means the first listing is complete before the
    // folder changes.
    ASSERT_TRUE(host.waitForOutput("Dentist\n\n")) << host.out << host.err;
    // Another program adds an event; the store sees the file and the widget reloads.
    folder.addEvent("work", "standup", CalendarFolder::timed("20251014T100000", "20251014T101500"), "Stand-up");
    ASSERT_TRUE(host.waitForOutput(std::string(Dot) + "10:00 Stand-up\n\n")) << host.out << host.err;
    // Each block starts with the date.
    std::string second = host.out.substr(host.out.find("\n\n") + 2);
    // The second block starts after the first blank line, two newline characters past the end of
    // the first block's last row.
    EXPECT_EQ(second.substr(0, second.find('\n')), "14 October");
}

TEST(WidgetPluginExportsTest, TheSharedConstantsAreSymbolsOfThePlugin) {
    std::string error;
    auto plugin = widgethost::WidgetPlugin::load(QM_WIDGET_PLUGIN_FILE, error);
    ASSERT_TRUE(plugin) << error;
    // A symbol lookup yields the address of the variable. The constant is itself a char pointer,
    // hence the pointer to a pointer and the extra dereference below.
    auto name = static_cast<const char* const*>(plugin->symbol("CALENDAR_CHANGE_EVENT"));
    ASSERT_TRUE(name);
    EXPECT_STREQ(*name, "calendar_change_event_qm");
    auto type = static_cast<const store::EntityType*>(plugin->symbol("ENTITY_TYPE_QMK"));
    ASSERT_TRUE(type);
    EXPECT_EQ(*type, store::EntityType::Event);
    EXPECT_TRUE(plugin->symbol(widgethost::WidgetCreateSymbol));
}

TEST_F(HostProgramTest, TheInstalledHostFindsThePluginBesideIt) {
    fs::path prefix = dir.path() / "prefix";
    // Installs from the existing build tree, so that has to be built already. The empty map means
    // the command runs with the inherited environment, and the prefix lies in the temporary
    // folder.
    Child install({QM_CMAKE_COMMAND, "--install", QM_BUILD_DIR, "--prefix", prefix.string(), "--component", "widget"},
                  {});
    ASSERT_EQ(install.wait(60), 0) << install.out << install.err;
    EXPECT_TRUE(fs::exists(prefix / "lib/quillmark/quillmark-widget.so"));
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/org.quillmark.Quillmark.svg"));
    std::ifstream desktop(prefix / "share/applications/org.quillmark.Quillmark.desktop");
    std::stringstream entry;
    entry << desktop.rdbuf();
    // The newlines on both sides pin the whole line, so an added argument, or an added type in the
    // next check, would fail.
    EXPECT_NE(entry.str().find("\nExec=quillmark-app %u\n"), std::string::npos);
    EXPECT_NE(entry.str().find("\nMimeType=x-scheme-handler/quillmarknew;x-scheme-handler/quillmarktoday;text/calendar;\n"),
              std::string::npos);

    // No --plugin: the installed host looks in <prefix>/lib/quillmark first.
    Child host(hostArgs({"--print"}, (prefix / "bin/quillmark-widget-host").string()), env);
    ASSERT_EQ(host.wait(), 0) << host.err;
    EXPECT_EQ(host.out.substr(0, host.out.find('\n')), "14 October");
}

} // namespace

// Status bars: waybar's JSON and khal-style templates.

TEST_F(HostProgramTest, JsonNamesTheEventUnderWayOrNextAndTheDaysState) {
    // At 07:00 the night shift runs until 08:00, hence busy. At 11:00 only the birthday remains,
    // and an all-day event supplies the text without making the day busy.
    const struct {
        const char* now;
        const char* text;
        const char* state;
    } cases[] = {
        {"2025-10-14T07:00", "Night shift", "busy"},      // started yesterday: no time in front
        {"2025-10-14T09:00", "09:30 Dentist", "free"},    // the next one
        {"2025-10-14T09:45", "09:30 Dentist", "busy"},    // under way
        {"2025-10-14T11:00", "Grandma's birthday", "free"}, // nothing timed is left
    };
    for (const auto& c : cases) {
        auto args = hostArgs({"--print", "--format", "json", "--plugin", QM_WIDGET_PLUGIN_FILE});
        args[4] = c.now;
        Child host(args, env);
        ASSERT_EQ(host.wait(), 0) << host.err;
        // Line breaks inside the tooltip are escaped in JSON, so a single real newline means one
        // object on one line.
        ASSERT_EQ(std::count(host.out.begin(), host.out.end(), '\n'), 1) << host.out;
        const auto json = nlohmann::json::parse(host.out);
        EXPECT_EQ(json.at("text"), c.text) << c.now;
        EXPECT_EQ(json.at("class"), c.state) << c.now;
        EXPECT_EQ(json.at("tooltip"), std::string("14 October\n") + Dot + "Night shift\n" + Dot + "Grandma's birthday\n" +
                                          Dot + "09:30 Dentist")
            << c.now;
    }

    // An overdue reminder outweighs the rest.
    std::ofstream(folder.root() / "home" / "bills.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:bills\r\n"
           "DTSTAMP:20250101T000000Z\r\nSUMMARY:Pay the bills\r\nDUE;VALUE=DATE:20251010\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    // The reminder was due on 10 October, four days before --now. The same time without it gives
    // "free" in the table above.
    Child overdue(hostArgs({"--print", "--format", "json", "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
    ASSERT_EQ(overdue.wait(), 0) << overdue.err;
    EXPECT_EQ(nlohmann::json::parse(overdue.out).at("class"), "overdue");

    // Without access the bar says so instead of a free day.
    auto args = hostArgs({"--print", "--format", "json", "--plugin", QM_WIDGET_PLUGIN_FILE});
    args[6] = "denied";
    Child denied(args, env);
    ASSERT_EQ(denied.wait(), 0) << denied.err;
    const auto json = nlohmann::json::parse(denied.out);
    EXPECT_EQ(json.at("class"), "no-access");
    EXPECT_EQ(json.at("text"), "14 October");
}

TEST_F(HostProgramTest, JsonFollowPrintsOneLineForEachChange) {
    Child host(hostArgs({"--print", "--follow", "--format", "json", "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
    // JSON output has no blank line between objects, so a closing brace with its newline marks the
    // first one as complete.
    ASSERT_TRUE(host.waitForOutput("}\n")) << host.out << host.err;
    EXPECT_EQ(nlohmann::json::parse(host.out).at("text"), "09:30 Dentist");
    // Another program adds an event before the dentist; it becomes the next one.
    folder.addEvent("work", "standup", CalendarFolder::timed("20251014T091500", "20251014T092500"), "Stand-up");
    // The quote and comma match a value that ends in the new title, as the text field does. In the
    // tooltip the dentist row follows it, so a line break comes after the title there.
    ASSERT_TRUE(host.waitForOutput("Stand-up\",")) << host.out << host.err;
    std::istringstream lines(host.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) {
        // Checked before parsing, because an empty line would make parse throw instead of giving
        // this message.
        ASSERT_FALSE(line.empty()) << "no blank lines between objects";
        objects.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(objects.size(), 2u) << host.out;
    EXPECT_EQ(objects[1].at("text"), "09:15 Stand-up");
    EXPECT_NE(objects[1].at("tooltip").get<std::string>().find("09:15 Stand-up"), std::string::npos);
}

TEST_F(HostProgramTest, TemplatesPrintALinePerEventWithEachField) {
    // Uses the same calendar and id as the fixture's dentist, and the output shows a single
    // dentist row. The backslash before the comma is iCalendar escaping, which the printed
    // location no longer has.
    folder.addEvent("home", "dentist",
                    CalendarFolder::timed("20251014T093000", "20251014T103000") + "LOCATION:Smile Dental\\, Main St\r\n",
                    "Dentist");
    Child host(hostArgs({"--print", "--format", "{start-time}-{end-time} {title} [{calendar}] @{location} {{ok}}",
                         "--plugin", QM_WIDGET_PLUGIN_FILE}),
               env);
    ASSERT_EQ(host.wait(), 0) << host.err;
    // Templates print no date line, and the night shift gets its real start time here. Empty
    // fields leave the text around them: the birthday has no times, so just the hyphen remains,
    // and a missing location leaves a bare @. Doubled braces print as single ones.
    EXPECT_EQ(host.out, "22:00-08:00 Night shift [Work] @ {ok}\n"
                        "- Grandma's birthday [Home] @ {ok}\n"
                        "09:30-10:30 Dentist [Home] @Smile Dental, Main St {ok}\n")
        << "night shift: 22:00 the day before, 08:00 today";

    const struct {
        const char* format;
        const char* message;
    } bad[] = {{"{title} {starttime}", "unknown field {starttime}"},
               {"{title", "never closed"},
               {"}{title}", "a lone }"}};
    // Besides the message on stderr, stdout must stay empty, so a status bar reading it never gets
    // half a line.
    for (const auto& b : bad) {
        Child wrong(hostArgs({"--print", "--format", b.format, "--plugin", QM_WIDGET_PLUGIN_FILE}), env);
        EXPECT_EQ(wrong.wait(), 2) << b.format;
        EXPECT_NE(wrong.err.find(b.message), std::string::npos) << wrong.err;
        EXPECT_TRUE(wrong.out.empty()) << wrong.out;
    }
    // --format cannot be combined with --days, and below it is refused without --print.
    Child withDays(hostArgs({"--print", "--days", "3", "--format", "json"}), env);
    EXPECT_EQ(withDays.wait(), 2);
    Child withoutPrint(hostArgs({"--format", "json"}), env);
    EXPECT_EQ(withoutPrint.wait(), 2);
}
