#include "app/navigation/WeekPagesRootViewController.h"
#include "platform/store/DemoStore.h"
#include "app/shell/InstanceChannel.h"
#include "app/week/WeekViewController.h"
#include "platform/eventui/EventEditViewController.h"
#include "app/shell/OpenProgramWithOptions.h"
#include "app/shell/PlannerProgram.h"
#include "app/shell/ProgramOptions.h"

#include "../AppTestSupport.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/FileURL.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/controllers/Application.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

using qmtest::berlin;

TEST(ProgramOptionsTest, ParsesEveryOptionAndRefusesNonsense) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    std::string error;
    auto options = ProgramOptions::parse({"--store", "/tmp/x", "--demo", "--now", "2026-03-05T09:30", "--idiom",
                                          "phone", "--size", "400x900", "--headless", "--screenshot", "a.png",
                                          "--calendar-access", "denied", "QuillmarkNew://"},
                                         error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->storeRoot, "/tmp/x");
    EXPECT_TRUE(options->demo);
    EXPECT_EQ(options->now, berlin(2026, 3, 5, 9, 30));
    EXPECT_EQ(options->idiom, foundation::DeviceIdiom::Phone);
    EXPECT_EQ(options->windowSize(), (ui::Size{400, 900}));
    EXPECT_TRUE(options->headless);
    EXPECT_EQ(options->screenshot, "a.png");
    EXPECT_EQ(options->calendarAccess, false);
    EXPECT_EQ(options->urls, std::vector<std::string>{"QuillmarkNew://"});

    auto phone = ProgramOptions::parse({"--idiom", "phone"}, error);
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->windowSize(), (ui::Size{390, 844}));
    EXPECT_EQ(ProgramOptions::parse({}, error)->windowSize(), (ui::Size{1024, 768}));

    const std::vector<std::vector<std::string>> bad = {
        {"--store"}, {"--now", "2026-02-31T10:00"}, {"--now", "tomorrow"}, {"--idiom", "watch"},
        {"--size", "10x10"}, {"--size", "100000x800"}, {"--size", "axb"}, {"--calendar-access", "maybe"},
        {"--frobnicate"},
    };
    for (const auto& arguments : bad) {
        error.clear();
        EXPECT_FALSE(ProgramOptions::parse(arguments, error)) << arguments.front();
        EXPECT_FALSE(error.empty());
    }
}

TEST(ProgramOptionsTest, CalendarFilesBecomeAbsoluteFileURLs) {
    std::string error;
    const std::string here = std::filesystem::current_path().string();
    auto options = ProgramOptions::parse({"My Invite #2.ics", "/tmp/../tmp/a.ics", "file:///home/ann/b%20c.ics",
                                          "--import", "x.ics", "--calendar", "Work"},
                                         error);
    ASSERT_TRUE(options) << error;
    ASSERT_EQ(options->urls.size(), 3u);
    EXPECT_EQ(options->urls[0], foundation::FileURL::fromPath(here + "/My Invite #2.ics"));
    EXPECT_EQ(foundation::FileURL::toPath(options->urls[0]), here + "/My Invite #2.ics");
    EXPECT_EQ(options->urls[1], "file:///tmp/a.ics");
    EXPECT_EQ(options->urls[2], "file:///home/ann/b%20c.ics");
    EXPECT_EQ(options->importFile, "x.ics");
    EXPECT_EQ(options->importCalendar, "Work");

    // What a launcher or another start may hand over.
    const std::vector<std::pair<std::string, std::optional<std::string>>> urls = {
        {"file:///home/ann/b%20c.ics", "/home/ann/b c.ics"},
        {"FILE://localhost/tmp/%C3%BC.ics", "/tmp/\xC3\xBC.ics"},
        {"file:/tmp/x.ics", "/tmp/x.ics"},
        {"file://server/share/x.ics", std::nullopt},
        {"file://", std::nullopt},
        {"file:///tmp/a%00b.ics", std::nullopt},
        {"file:///tmp/a%zz.ics", std::nullopt},
        {"file:relative.ics", std::nullopt},
    };
    for (const auto& [url, path] : urls)
        EXPECT_EQ(foundation::FileURL::toPath(url), path) << url;

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--calendar", "Work"}, {"--import"}, {"file://server/share/x.ics"}}) {
        error.clear();
        EXPECT_FALSE(ProgramOptions::parse(arguments, error)) << arguments.front();
        EXPECT_FALSE(error.empty());
    }
}

TEST(DemoStoreTest, WritesAWeekOfItemsAndKeepsWhatTheUserAdded) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    const auto root = (world.root().parent_path() / "demo").string();
    std::string error;
    ASSERT_TRUE(store::DemoStore::prepare(root, foundation::Date::now(), error)) << error;
    for (const char* calendar : {"work", "home", "family", "sport"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(root) / calendar / "displayname"));
    std::ofstream(std::filesystem::path(root) / "home" / "mine.ics") << "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";

    world.grantAccess();
    EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root, false));
    auto store = EventStoreSingleton::sharedInstance();
    size_t total = 0;
    bool allDay = false, overnight = false;
    for (int day = 14; day <= 20; ++day) {
        auto events = store->getEventsForDate(berlin(2026, 12, day, 12));
        EXPECT_FALSE(events.empty()) << day;
        total += events.size();
        for (const auto& event : events) {
            allDay |= event->isAllDay();
            overnight |= !event->isAllDay() && !CalendarUtil::isSameDay(event->startDate(), event->endDate());
        }
    }
    EXPECT_GT(total, 20u);
    EXPECT_TRUE(allDay);
    EXPECT_TRUE(overnight);
    auto overdue = store->getDueAndNotCompletedReminders();
    ASSERT_TRUE(overdue);
    EXPECT_EQ(overdue->size(), 2u);

    // A new week moves the demo items along; the user's file stays.
    foundation::ScopedFixedClock nextWeek(berlin(2026, 12, 23, 10));
    ASSERT_TRUE(store::DemoStore::prepare(root, foundation::Date::now(), error)) << error;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(root) / "home" / "mine.ics"));
    EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root, false));
    EXPECT_FALSE(EventStoreSingleton::sharedInstance()->getEventsForDate(berlin(2026, 12, 23, 12)).empty());

    std::ofstream(world.root().parent_path() / "blocker") << "a file, not a folder";
    EXPECT_FALSE(store::DemoStore::prepare((world.root().parent_path() / "blocker" / "demo").string(), foundation::Date::now(),
                                    error));
    EXPECT_FALSE(error.empty());
}

namespace {

// A headless planner on the world's store, granted access, past the welcome.
std::optional<ProgramOptions> headlessPastTheWelcome(qmtest::PlannerWorld& world) {
    world.defaults().setBool(true, "welcome_seen");
    world.defaults().setBool(true, "welcome_seen_1_34");
    std::string error;
    return ProgramOptions::parse({"--store", world.root().string(), "--calendar-access", "granted", "--headless"},
                                 error);
}

// A prepared planner; when it goes, what its launch changed is put back.
class PreparedPlanner {
public:
    explicit PreparedPlanner(const ProgramOptions& options) : m_wasManual(foundation::RunLoop::main().manualTime()) {
        m_program.emplace(options);
        std::string error;
        m_prepared = m_program->prepare(error);
        EXPECT_TRUE(m_prepared) << error;
    }
    ~PreparedPlanner() {
        m_program.reset();
        ui::Application::sharedApplication().reset();
        foundation::RunLoop::main().setManualTime(m_wasManual);
        store::EventStore::setDefaultRoot({});
    }
    bool prepared() const { return m_prepared; }
    PlannerProgram& operator*() { return *m_program; }
    PlannerProgram* operator->() { return &*m_program; }

private:
    bool m_wasManual;
    bool m_prepared = false;
    std::optional<PlannerProgram> m_program;
};

} // namespace

TEST(PlannerProgramTest, HeadlessRunDrawsTheSpreadIntoAPNG) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    world.addEvent("a", "Standup", berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10));
    std::string error;
    auto options = ProgramOptions::parse({"--store", world.root().string(), "--calendar-access", "granted",
                                          "--headless", "--idiom", "phone"},
                                         error);
    ASSERT_TRUE(options);
    const auto png = (world.root().parent_path() / "spread.png").string();
    {
        PreparedPlanner program(*options);
        ASSERT_TRUE(program.prepared());
        EXPECT_EQ(program->runHeadless(png), 0);
        ASSERT_TRUE(program->weekRoot());
        EXPECT_EQ(program->weekRoot()->shownWeekPages().size(), 2u);
    }

    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 780); // 390 points at 2x
    EXPECT_EQ(cairo_image_surface_get_height(image), 1688);
    cairo_surface_destroy(image);
}

// The screenshot is drawn once, without layers; it must be the frame the window shows.
TEST(PlannerProgramTest, AScreenshotDrawnOnceMatchesTheWindowsFrame) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    world.addEvent("a", "Standup", berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10));
    world.addEvent("b", "A title long enough to be cut short at the end of its line", berlin(2026, 12, 17, 11),
                   berlin(2026, 12, 17, 12));
    world.addEvent("c", "Holiday", berlin(2026, 12, 18), berlin(2026, 12, 20), true);
    auto options = headlessPastTheWelcome(world);
    ASSERT_TRUE(options);
    {
        PreparedPlanner program(*options);
        ASSERT_TRUE(program.prepared());
        auto host = program->startHeadless(false);
        EXPECT_GT(host->framesDrawn(), 0u); // asked for, not drawn
        cairo_surface_t* once = host->renderFrame(true);
        const int width = cairo_image_surface_get_width(once), height = cairo_image_surface_get_height(once);
        // A view drawn into its layer and then composited may round a channel the other way.
        const auto closeTo = [](uint32_t a, uint32_t b) {
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > 1)
                    return false;
            return true;
        };
        std::vector<uint32_t> drawnOnce;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                drawnOnce.push_back(host->pixelAt(x, y));
        for (const char* frame : {"first frame with layers", "frame from cached layers"}) {
            host->renderFrame();
            int differ = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    differ += !closeTo(host->pixelAt(x, y), drawnOnce[static_cast<size_t>(y * width + x)]);
            EXPECT_EQ(differ, 0) << frame;
        }
    }
}

TEST(PlannerProgramTest, ANewItemURLFromASecondStartOpensTheEditorOnToday) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 14, 20));
    qmtest::TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    qmtest::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    auto options = headlessPastTheWelcome(world);
    ASSERT_TRUE(options);
    {
        PreparedPlanner program(*options);
        ASSERT_TRUE(program.prepared());
        auto host = program->startHeadless();
        ASSERT_TRUE(program->listenForURLs());

        // The second start, as the desktop runs it for "QuillmarkNew://".
        std::atomic<int> answered{-1};
        std::thread second([&] { answered = InstanceChannel::forwardToRunningInstance("QuillmarkNew://") ? 1 : 0; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (answered < 0 && std::chrono::steady_clock::now() < until) {
            foundation::RunLoop::main().runOnce(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        second.join();
        EXPECT_EQ(answered, 1);
        host->runUntilIdle();

        // Wednesday 16 December is on the left page: its box presents the editor at 15:00.
        auto pages = program->weekRoot()->shownWeekPages();
        ASSERT_EQ(pages.size(), 2u);
        auto editor = qmtest::presentedEventEditor(pages[0]);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->event()->startDate(), berlin(2026, 12, 16, 15));
        EXPECT_FALSE(OpenProgramWithOptions::sharedInstance().addEventWindow());
    }
}

// A --store that cannot be the user's calendars stops the planner with one line naming it, before
// anything is shown or made; with sync set up a new store is made without a first calendar.
TEST(PlannerStoreTest, AStoreThatIsNotAReadableFolderIsRefusedInWords) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    const std::filesystem::path base = world.root().parent_path() / "stores";
    std::filesystem::create_directories(base);
    std::ofstream(base / "a-file") << "not a folder";
    std::filesystem::create_symlink(base / "loop-b", base / "loop-a");
    std::filesystem::create_symlink(base / "loop-a", base / "loop-b");
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {base / "a-file", "is not a folder"},
        {base / "missing", "does not exist"},
        {base / "loop-a", "is a loop of symbolic links"},
    };
    for (const auto& [path, reason] : cases) {
        std::string error;
        auto options = ProgramOptions::parse({"--store", path.string(), "--calendar-access", "granted", "--headless"}, error);
        ASSERT_TRUE(options) << error;
        PlannerProgram program(*options);
        EXPECT_FALSE(program.prepare(error)) << path;
        EXPECT_EQ(error, "the store " + path.string() + " " + reason);
        EXPECT_FALSE(std::filesystem::exists(base / "missing"));
    }

    // Sync set up: the server's calendars fill a new store; no folder of our own is made for it.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(config);
    std::filesystem::create_directories(std::filesystem::path(config) / "quillmark" / "sync");
    std::ofstream(std::filesystem::path(config) / "quillmark" / "sync" / "account.json")
        << R"({"url": "https://dav.example.org/", "user": "ann", "store": ")" << (base / "synced").string() << "\"}";
    {
        auto options = headlessPastTheWelcome(world);
        ASSERT_TRUE(options);
        PreparedPlanner planner(*options);
        auto synced = store::EventStore::create((base / "synced").string(), false);
        EXPECT_TRUE(std::filesystem::is_directory(base / "synced"));
        EXPECT_FALSE(std::filesystem::exists(base / "synced" / "calendar"));
    }
    std::filesystem::remove(std::filesystem::path(config) / "quillmark" / "sync" / "account.json");
    store::EventStore::setMissingRoot(store::EventStore::MissingRoot::CreateWithCalendar);
}
