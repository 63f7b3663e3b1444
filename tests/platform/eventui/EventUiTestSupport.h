/*
 * Gives event screen tests a private world: calendars written as files in a temporary folder, an
 * event store opened on them, and a window whose time moves only when a test says so. A test shows
 * a controller, taps points or views, and reads events back by day. Showing and tapping both end
 * by settling the run loop and laying out again, so assertions see the finished state. A window
 * exists only after show, which must therefore come before a tap.
 */
#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/CairoGraphicsContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qmtest {

namespace fs = std::filesystem;

// A temporary home (XDG folders, calendar access granted), a vdir store with two
// calendars, manual run-loop time and a fixed clock on Wednesday 18 March 2026.
class EventScreensTest : public ::testing::Test {
protected:
    // The order matters: the environment comes before the first call to at, which reads the
    // current calendar, and the XDG variables are set before authorization is reloaded and
    // recorded. The calendar files are written before the store is created on their folder.
    void SetUp() override {
        char pattern[] = "/tmp/qm-eventui-test-XXXXXX";
        dir = ::mkdtemp(pattern);
        env = std::make_unique<foundation::ScopedEnvironment>("en_GB", "Europe/Berlin", std::vector<std::string>{"en"});
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        store::Authorization::reload();
        store::Authorization::record(true);
        clock = std::make_unique<foundation::ScopedFixedClock>(at(2026, 3, 18, 14, 37));
        foundation::RunLoop::main().setManualTime(true);
        ui::Application::sharedApplication().reset();
        makeCalendar("home", "Home", "#3366CC");
        makeCalendar("work", "Work", "#CC3333");
        // Times are in UTC, and Berlin is one hour ahead on this date, so 09:00Z to 10:00Z is
        // 10:00 to 11:00 local time.
        writeIcs("home", "single.ics", "UID:single-1\r\nDTSTART:20260318T090000Z\r\nDTEND:20260318T100000Z\r\nSUMMARY:Dentist\r\n");
        // Four Mondays from 16 March: 16, 23 and 30 March and 6 April. The start is 08:00Z, which
        // is 09:00 in Berlin before the clocks change on 29 March and 10:00 after it. The alarm is
        // 15 minutes ahead.
        writeIcs("work", "weekly.ics",
                 "UID:weekly-1\r\nDTSTART:20260316T080000Z\r\nDTEND:20260316T083000Z\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                 "SUMMARY:Stand-up\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n");
        eventStore = store::EventStore::create((dir / "vdir").string(), false);
    }
    // Pending work runs first, while window and store still exist; then the window goes before the
    // store. The error code overload keeps a failed folder removal from throwing.
    void TearDown() override {
        settle();
        window.reset();
        ui::Application::sharedApplication().reset();
        eventStore.reset();
        foundation::dispatch::drainGlobal();
        store::Authorization::reload();
        clock.reset();
        env.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Reads the components in the current calendar, so the result depends on the environment in
    // force. They must form a date, as the optional is dereferenced directly.
    static foundation::Date at(int y, int m, int d, int h, int min) {
        foundation::DateComponents c;
        c.year = y, c.month = m, c.day = d, c.hour = h, c.minute = min, c.second = 0;
        return *foundation::Calendar::current().dateFromComponents(c);
    }
    void makeCalendar(const std::string& id, const std::string& title, const std::string& color) {
        fs::create_directories(dir / "vdir" / id);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next step.
        std::ofstream(dir / "vdir" / id / "displayname") << title;
        std::ofstream(dir / "vdir" / id / "color") << color;
    }
    // The event text is pasted directly before END:VEVENT, so its last line must end in CRLF.
    // Binary mode keeps the line endings as written.
    void writeIcs(const std::string& calendar, const std::string& name, const std::string& event) {
        std::ofstream(dir / "vdir" / calendar / name, std::ios::binary)
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nDTSTAMP:20260101T000000Z\r\n" << event
            << "END:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    // The range runs from 00:00 to 23:59:00 local time, so the day's last minute lies outside it.
    std::vector<std::shared_ptr<store::Event>> eventsOn(int y, int m, int d) {
        auto p = eventStore->predicateForEventsWithStartDate(at(y, m, d, 0, 0), at(y, m, d, 23, 59), std::nullopt);
        return eventStore->eventsMatchingPredicate(p);
    }
    // Moves manual time by two seconds in four steps, draining the loop after each, so that work
    // queued by one step can run in a later one.
    void settle() {
        auto& loop = foundation::RunLoop::main();
        for (int i = 0; i < 4; ++i) {
            loop.advance(0.5);
            loop.runUntilIdle();
        }
    }
    // Shows `root` in a window of the given size and lets it appear.
    void show(std::shared_ptr<ui::ViewController> root, ui::Size size = {1024, 768}) {
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        settle();
        // Callbacks run by settle may have changed views, so layout is brought up to date again.
        window->layoutIfNeeded();
    }
    // No time is advanced between touch down and touch up, which makes this a short tap and not a
    // long press.
    void tap(ui::Point p) {
        auto touches = window->beginTouches({p});
        window->endTouches(touches);
        settle();
        window->layoutIfNeeded();
    }
    // Taps the middle of a view.
    void tapView(const std::shared_ptr<ui::View>& v) {
        ui::Rect r = v->convertRect(v->bounds(), nullptr);
        tap({r.midX(), r.midY()});
    }
    void screenshot(const std::string& name);

    fs::path dir;
    std::unique_ptr<foundation::ScopedEnvironment> env;
    std::unique_ptr<foundation::ScopedFixedClock> clock;
    std::shared_ptr<store::EventStore> eventStore;
    std::shared_ptr<ui::AppWindow> window;
};

} // namespace qmtest
