// Two computers (two stores, two sets of XDG folders) syncing with one
// Radicale server through quillmark-sync.

#include "SyncTestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/sync/IcsText.h"
#include "platform/sync/SyncCollections.h"
#include "platform/sync/SyncStatus.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace {

using namespace synctest;
using qmsync::SyncStatus;

// Builds expected times independently of the machine's time zone: timegm reads the fields as UTC
// and ignores TZ. Years count from 1900 and months from 0, so utc(2026, 12, 17, 9) stores 126, 11,
// 17 and 9.
double utc(int y, int m, int d, int h = 0, int min = 0) {
    std::tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = min;
    return static_cast<double>(::timegm(&tm));
}

// A one-hour event at 10:00 UTC on a day of December 2026, as a client other than the store would
// write it. The day is padded to two digits, so 5 gives 20261205T100000Z; it has to lie in 1 to 31
// for a real date. The title goes in unescaped, so callers must keep commas, semicolons and line
// breaks out of it.
std::string item(const std::string& uid, const std::string& title, int day) {
    char start[32];
    std::snprintf(start, sizeof start, "202612%02dT100000Z", day);
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other client//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20261201T080000Z\r\nDTSTART:" + start + "\r\nDURATION:PT1H\r\nSUMMARY:" + title +
           "\r\nX-OTHER-CLIENT:kept\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The property lines of an item's components, unfolded and sorted, without
// the stamps a writer may renew.
std::multiset<std::string> properties(const std::string& ics) {
    // A multiset, because lines such as BEGIN and END may repeat within one item, and losing one
    // of two equal lines has to show as a difference.
    std::multiset<std::string> out;
    // Unfolding comes first because two writers may break the same long line at different places;
    // compared raw, equal properties would look different.
    for (const auto& line : qmsync::IcsText::unfold(ics)) {
        // rfind with position 0 can only match at the start of the line, which makes it a prefix
        // test.
        if (line.empty() || line.rfind("DTSTAMP", 0) == 0 || line.rfind("PRODID", 0) == 0)
            continue;
        out.insert(line);
    }
    return out;
}

// Each test gets a server with three calendars, two machines and a third set of XDG folders
// ("self") for the test process, which opens the machines' stores itself. The server is built but
// not started in SetUp, so a test can put files into its collection folders first and then call
// startServer(), setup() and sync() in that order.
class SyncServerTest : public ::testing::Test {
protected:
    // The XDG variables are replaced before the authorization calls, so that anything looked up
    // through them from here on lies under m_dir/self and not in the home of whoever runs the
    // tests.
    void SetUp() override {
        m_dir = makeTempFolder("qm-sync-test");
        for (const char* d : {"config", "cache", "data"})
            fs::create_directories(m_dir / "self" / d);
        ::setenv("XDG_CONFIG_HOME", (m_dir / "self" / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_dir / "self" / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_dir / "self" / "data").c_str(), 1);
        store::Authorization::reload();
        store::Authorization::record(true);
        // The file ends in a line break, as the output of usual password tools does; setup has to
        // log in with it all the same.
        writeFile(m_dir / "password", std::string(Radicale::Password) + "\n");

        server = std::make_unique<Radicale>(m_dir / "server");
        // The three calendars cover events only, tasks only, and both, which is what the kinds
        // check in the first test relies on. "tasks" has no colour.
        server->addCalendar("work", "Work", "#FF8800", "VEVENT");
        server->addCalendar("tasks", "Tasks", "", "VTODO");
        server->addCalendar("home", "Home and Family", "#3366CC", "VEVENT,VTODO");
        a = std::make_unique<Machine>(m_dir / "a");
        b = std::make_unique<Machine>(m_dir / "b");
    }
    void TearDown() override {
        // The server goes before the folder it works in, so that it is no longer writing there
        // when the folder is removed.
        server.reset(); // stops Radicale by its PID
        foundation::dispatch::drainGlobal();
        store::Authorization::reload();
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // TearDown.
        std::error_code ec;
        if (!HasFailure())
            fs::remove_all(m_dir, ec);
        else
            std::fprintf(stderr, "kept for a look: %s\n", m_dir.c_str());
    }

    // A fatal assertion in a helper returns from the helper only. The test body goes on after a
    // failed start, and the server's log printed here is then the message to read first.
    void startServer() { ASSERT_TRUE(server->start()) << server->log(); }

    // Sets up one machine with the shared account. The password is handed over as a command that
    // prints the file, with the path in single quotes so that a blank in it does not split the
    // word. The server must be running, as setup logs in and syncs at once. The result is returned
    // unchecked; callers assert the exit code.
    qmsync::ChildProcess::Result setup(const Machine& m) {
        return m.sync({"setup", server->url(), "--user", Radicale::User, "--password-command",
                       "cat '" + (m_dir / "password").string() + "'", "--store", m.store.string()});
    }

    // Makes a new store object on each call, so a test that wants to see what a sync wrote opens
    // another one instead of reusing an older view.
    std::shared_ptr<store::EventStore> openStore(const Machine& m, bool watch = false) {
        return store::EventStore::create(m.store.string(), watch);
    }

    // The range from 1 December to 1 January takes in every day that item() can produce. No list
    // of calendars is passed, so events are not narrowed to one calendar.
    std::vector<std::shared_ptr<store::Event>> december(store::EventStore& s) {
        auto p = s.predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 12, 1)),
                                                   foundation::Date::fromSecondsSince1970(utc(2027, 1, 1)),
                                                   std::nullopt);
        return s.eventsMatchingPredicate(p);
    }

    // Changes the title of the event titled `from` through the store's save path.
    void retitle(const Machine& m, const std::string& from, const std::string& to) {
        // Looks the event up by title in a new store and saves it there, so the file changes as it
        // would through the application and not by a raw write.
        auto s = openStore(m);
        bool found = false;
        for (auto& e : december(*s)) {
            if (e->title() == from) {
                e->setTitle(to);
                store::StoreError error;
                ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent, &error)) << error.message;
                found = true;
            }
        }
        // Without this check a missing event would pass unnoticed here and show up later as a
        // puzzling sync result.
        ASSERT_TRUE(found) << from;
    }

    // A set drops repeated titles, so it cannot reveal duplicates by itself; a test that cares
    // about them counts the files as well.
    std::set<std::string> titles(const Machine& m) {
        std::set<std::string> out;
        auto s = openStore(m);
        for (auto& e : december(*s))
            out.insert(e->title());
        return out;
    }

    // A missing status file is recorded as a failure, yet a default status is returned, so the
    // caller's checks still run instead of throwing on an empty optional.
    SyncStatus status(const Machine& m) {
        auto s = SyncStatus::load(m.statusFile());
        EXPECT_TRUE(s.has_value());
        return s.value_or(SyncStatus{});
    }

    // Holds everything a test writes: the folders server, a, b and self, and the password file.
    fs::path m_dir;
    std::unique_ptr<Radicale> server;
    std::unique_ptr<Machine> a, b;
};

// Setup alone has to do a complete first sync: items, names, colours and the list of kinds are all
// checked before any "now" is run.
TEST_F(SyncServerTest, SetupBringsTheServersCalendarsWithNamesColoursAndKinds) {
    writeFile(server->collectionFolder("work") / "first.ics", item("first", "Planning", 15));
    // A folder only this computer has stays here: it never becomes a server calendar.
    writeFile(a->store / "calendar" / "local.ics", item("local", "Only here", 16));
    startServer();

    auto r = setup(*a);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("Work (events)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tasks (tasks)"), std::string::npos) << r.out;

    // A calendar's name and colour are plain files in its folder. The folder keeps the server's
    // short name, as in "home", while displayname holds the long one, "Home and Family".
    EXPECT_EQ(readFile(a->store / "work" / "displayname"), "Work");
    EXPECT_EQ(readFile(a->store / "work" / "color"), "#FF8800");
    EXPECT_EQ(readFile(a->store / "home" / "displayname"), "Home and Family");
    EXPECT_EQ(readFile(a->store / "home" / "color"), "#3366CC");
    EXPECT_EQ(readFile(a->store / "tasks" / "displayname"), "Tasks");
    EXPECT_EQ(a->items("work").size(), 1u);
    EXPECT_FALSE(fs::exists(server->collectionFolder("calendar")));
    EXPECT_EQ(a->items("calendar").size(), 1u);

    auto kinds = qmsync::SyncCollections::load(a->syncConfig() / "collections.json");
    ASSERT_TRUE(kinds);
    ASSERT_EQ(kinds->collections.size(), 3u);
    // find() gives something that can be null for an unknown calendar, so all three are asserted
    // before the lines below look through the arrows.
    ASSERT_TRUE(kinds->find("work") && kinds->find("tasks") && kinds->find("home"));
    EXPECT_TRUE(kinds->find("work")->events);
    EXPECT_FALSE(kinds->find("work")->tasks);
    EXPECT_FALSE(kinds->find("tasks")->events);
    EXPECT_TRUE(kinds->find("tasks")->tasks);
    EXPECT_TRUE(kinds->find("home")->events && kinds->find("home")->tasks);

    // The password is in no file of ours.
    for (auto& entry : fs::recursive_directory_iterator(a->home)) {
        // Looks through whatever sync has written for this machine. Files ending in .ics are left
        // out because they hold calendar items, not settings.
        if (entry.is_regular_file() && entry.path().extension() != ".ics") {
            EXPECT_EQ(readFile(entry.path()).find(Radicale::Password), std::string::npos) << entry.path();
        }
    }
    auto s = status(*a);
    EXPECT_EQ(s.result, SyncStatus::Result::Ok);
    // Only items count. The names and colours of three calendars arrived too, and the local folder
    // has an item of its own, but first.ics is the one item that came down.
    EXPECT_EQ(s.down, 1);
    EXPECT_FALSE(s.finished.empty());

    auto words = a->sync({"status"});
    EXPECT_EQ(words.exitCode, 0);
    EXPECT_NE(words.out.find("no problems"), std::string::npos) << words.out;

    // A calendar made on the server later arrives once the server is asked again.
    server->addCalendar("trips", "Trips", "#00AA55", "VEVENT");
    // This run succeeds without finding "trips": setup asked the server for its calendars moments
    // ago, and a recent answer is used again.
    ASSERT_EQ(a->sync({"now"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(a->store / "trips"));
    // The age of this file decides when the server is asked for its calendars again. Setting it
    // two hours back stands in for waiting, so the next "now" discovers "trips" and brings its
    // name and colour.
    auto stamp = a->home / "state" / "quillmark" / "vdirsyncer" / "quillmark-discovered";
    ASSERT_TRUE(fs::exists(stamp));
    fs::last_write_time(stamp, fs::file_time_type::clock::now() - std::chrono::hours(2));
    auto later = a->sync({"now"});
    ASSERT_EQ(later.exitCode, 0) << describe(later);
    EXPECT_EQ(readFile(a->store / "trips" / "displayname"), "Trips");
    EXPECT_EQ(readFile(a->store / "trips" / "color"), "#00AA55");
    auto more = qmsync::SyncCollections::load(a->syncConfig() / "collections.json");
    ASSERT_TRUE(more && more->find("trips"));
    EXPECT_FALSE(more->find("trips")->tasks);
}

// Runs the program with one bad input after another on the same machine. Exit code 4 stands for
// arguments that are refused, 1 for an attempt that failed and 3 for a missing setup.
TEST_F(SyncServerTest, FailuresAreOneClearLineAndLeaveNothingSetUp) {
    startServer();
    // An entry in env replaces a variable for that case alone, and an empty optional would remove
    // it. The words have to appear in the first line of the error output.
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        int exitCode;
        std::string words;
    };
    // A folder that exists but holds no programs; with PATH pointing at it, vdirsyncer cannot be
    // found.
    fs::create_directories(m_dir / "empty-bin");
    std::string store = a->store.string();
    // The order matters for the last case: "now" comes after all the failed setups and still has
    // to say "not set up". Port 1 is used as an address where no server is expected to listen.
    std::vector<Case> cases = {
        {{"setup", server->url(), "--user", "alice", "--password-command", "echo wrong", "--store", store},
         {},
         1,
         "refused the user name or password"},
        {{"setup", "http://127.0.0.1:1/", "--user", "alice", "--password-command", "echo x", "--store", store},
         {},
         1,
         "Cannot reach the server at 127.0.0.1:1"},
        {{"setup", "ftp://example.org/", "--user", "alice"}, {}, 4, "must start with https://"},
        {{"setup", "https:///dav", "--user", "alice"}, {}, 4, "no host name"},
        {{"setup", server->url(), "--user", "alice", "--password-command", "false", "--store", store},
         {},
         1,
         "password command failed"},
        {{"setup", server->url(), "--user", "alice", "--store", store},
         {{"PATH", (m_dir / "empty-bin").string()}},
         1,
         "vdirsyncer is not installed"},
        {{"resolve", "abc", "--keep", "mine"}, {}, 4, "--keep local"},
        {{"now"}, {}, 3, "not set up"},
    };
    for (const auto& c : cases) {
        qmsync::ChildProcess child;
        child.argv = {QM_SYNC_PROGRAM};
        child.argv.insert(child.argv.end(), c.args.begin(), c.args.end());
        child.environment = a->environment();
        // Applied after the machine's own environment so that the case's value wins.
        for (const auto& [k, v] : c.env)
            child.environment[k] = v;
        // Turns a program that hangs, for instance on a prompt, into a failed case instead of a
        // stuck test run.
        child.timeoutSeconds = 60;
        auto r = child.run();
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
        EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
        // If there is no line break, find gives npos and substr returns the whole text, so a
        // single unfinished line is checked too.
        std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_NE(first.find(c.words), std::string::npos) << describe(r);
        // Checked after each case, so a setup that got as far as the server and was refused must
        // not leave an account behind either.
        EXPECT_FALSE(fs::exists(a->syncConfig() / "account.json"));
    }
}

// Every file of sync's own (account, configuration, status, vdirsyncer's
// memory, conflicts) by its place and text.
std::map<std::string, std::string> syncFiles(const Machine& m) {
    std::map<std::string, std::string> out;
    // Only these two folders are read, so calendar items coming and going do not show up. A folder
    // that does not exist sets the error code and adds nothing.
    for (const char* top : {"config", "state"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(m.home / top, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file())
                out[fs::relative(it->path(), m.home).string()] = readFile(it->path());
        }
    }
    return out;
}

// The files that differ between two such lists, by name: empty when none.
std::string changedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after) {
    // The first pass finds files that are gone or changed, the second those that are new. Only
    // names are returned, so a failed comparison with "" prints a short list such as "changed:
    // config/x" and not whole files.
    std::string out;
    for (const auto& [name, text] : before) {
        auto it = after.find(name);
        if (it == after.end())
            out += "gone: " + name + "\n";
        else if (it->second != text)
            out += "changed: " + name + "\n";
    }
    for (const auto& [name, text] : after) {
        if (!before.count(name))
            out += "new: " + name + "\n";
    }
    return out;
}

// vdirsyncer tells a deleted item from a new one by what it remembers of the last sync. If a
// failed setup lost that memory, an item missing on one side would look new on the other and be
// copied back. Each case therefore deletes an item, lets a setup fail, and then syncs normally.
TEST_F(SyncServerTest, AFailedSetupChangesNothingSoDeletionsStayDeletedOnBothSides) {
    for (const char* uid : {"gone-there", "gone-here", "stays"})
        writeFile(server->collectionFolder("work") / (std::string(uid) + ".ics"), item(uid, uid, 15));
    startServer();
    ASSERT_EQ(setup(*a).exitCode, 0);
    ASSERT_EQ(a->items("work").size(), 3u);

    struct Case {
        const char* deleted;
        // Chooses the side the item is deleted on, and so the way the deletion travels: from the
        // server it counts as one down, from the store as one up.
        bool onServer;
        std::vector<std::string> setupArgs; // a mistyped port, a wrong password
        const char* words;
    };
    std::string password = "cat '" + (m_dir / "password").string() + "'";
    std::vector<Case> cases = {
        {"gone-there", true,
         {"setup", "http://127.0.0.1:1/", "--user", Radicale::User, "--password-command", password, "--store",
          a->store.string()},
         "Cannot reach the server at 127.0.0.1:1"},
        {"gone-here", false,
         {"setup", server->url(), "--user", Radicale::User, "--password-command", "echo wrong", "--store",
          a->store.string()},
         "refused the user name or password"},
    };
    // Both cases use the same account one after the other, so the second also shows that the first
    // left it in working order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deleted);
        if (c.onServer)
            fs::remove(server->collectionFolder("work") / (std::string(c.deleted) + ".ics"));
        else
            fs::remove(a->store / "work" / (std::string(c.deleted) + ".ics"));
        // Taken after the deletion and right before the failing setup, so the setup is the only
        // thing that can cause a difference. The status file is part of it, so even the last
        // result has to stay.
        auto before = syncFiles(*a);
        auto failed = a->sync(c.setupArgs);
        EXPECT_EQ(failed.exitCode, 1) << describe(failed);
        EXPECT_NE(failed.err.find(c.words), std::string::npos) << describe(failed);
        EXPECT_EQ(changedFiles(before, syncFiles(*a)), "");

        // No new setup in between: the old account and its memory have to carry this run.
        auto next = a->sync({"now"});
        ASSERT_EQ(next.exitCode, 0) << describe(next);
        auto s = status(*a);
        // The deletion travels; the deleted item does not come back.
        EXPECT_EQ(s.up, c.onServer ? 0 : 1) << next.out;
        EXPECT_EQ(s.down, c.onServer ? 1 : 0) << next.out;
        EXPECT_FALSE(server->items("work").count(std::string(c.deleted) + ".ics"));
        EXPECT_FALSE(a->items("work").count(std::string(c.deleted) + ".ics"));
    }
    // Three items less the two deletions leaves "stays" on both sides.
    EXPECT_EQ(server->items("work").size(), 1u);
    EXPECT_EQ(a->items("work").size(), 1u);
}

// Memory of one server must not be used for another, where items missing from it would be taken
// for deletions. A setup that works under a new address therefore drops the old memory.
TEST_F(SyncServerTest, ASetupToAnotherAddressStartsAfreshOnceItWorks) {
    writeFile(server->collectionFolder("work") / "one.ics", item("one", "One", 15));
    startServer();
    ASSERT_EQ(setup(*a).exitCode, 0);
    auto memory = a->home / "state" / "quillmark" / "vdirsyncer";
    ASSERT_TRUE(fs::exists(memory / "quillmark-discovered"));
    auto oldStamp = readFile(memory / "quillmark-discovered");

    // The same server under another name counts as another server.
    std::string other = server->url();
    // Replaces the nine characters of the numeric address and keeps the port, so the same running
    // server is reached under a different address.
    other.replace(other.find("127.0.0.1"), 9, "localhost");
    // The stamps are compared by their text, and two written within the same second could be
    // equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a stamp one second later
    auto r = a->sync({"setup", other, "--user", Radicale::User, "--password-command",
                      "cat '" + (m_dir / "password").string() + "'", "--store", a->store.string()});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("sync memory starts afresh"), std::string::npos) << r.out;
    EXPECT_NE(readFile(memory / "quillmark-discovered"), oldStamp);
    // Once the new setup has worked, nothing set aside from the old account may be left.
    EXPECT_FALSE(fs::exists(a->home / "state" / "quillmark" / "sync-previous"));
    EXPECT_NE(readFile(a->syncConfig() / "account.json").find("localhost"), std::string::npos);
    // With the memory gone, vdirsyncer meets the same item on both sides as if for the first time.
    // It has to match the two by content and not make a second copy.
    EXPECT_EQ(a->items("work").size(), 1u);
    EXPECT_EQ(server->items("work").size(), 1u);

    // Setting up the same account again keeps the memory and says nothing of it.
    auto again = a->sync({"setup", other, "--user", Radicale::User, "--password-command",
                          "cat '" + (m_dir / "password").string() + "'", "--store", a->store.string()});
    ASSERT_EQ(again.exitCode, 0) << describe(again);
    EXPECT_EQ(again.out.find("afresh"), std::string::npos) << again.out;
}

// One sync on A sends the event up and one on B fetches it, so the order of the two runs is fixed.
// The event is then compared twice: as file text, and as B's store reads it.
TEST_F(SyncServerTest, AnEventSavedOnOneComputerIsOnTheOtherAfterOneSyncEach) {
    startServer();
    ASSERT_EQ(setup(*a).exitCode, 0);
    ASSERT_EQ(setup(*b).exitCode, 0);

    {
        // The block lets go of the store and the event before the sync starts, so the sync works
        // from what is on disk.
        auto s = openStore(*a);
        auto e = store::Event::eventWithEventStore(s);
        e->setCalendar(s->calendarWithIdentifier("work"));
        // The comma and semicolon here and the line break in the notes must be escaped in
        // iCalendar text, and the accented letters are several bytes long. Each could be damaged
        // by any of the writers on the way.
        e->setTitle("Review, with notes; ünïcode");
        e->setLocation("Room 4");
        e->setNotes("Bring the numbers.\nAnd coffee.");
        e->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 12, 17, 9)));
        e->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 12, 17, 10, 30)));
        // An offset in seconds: -900 is 15 minutes before the start.
        e->setAlarms({store::Alarm::alarmWithRelativeOffset(-900)});
        store::StoreError error;
        ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent, &error)) << error.message;
    }
    auto mine = a->items("work");
    ASSERT_EQ(mine.size(), 1u);

    auto upA = a->sync({"now"});
    ASSERT_EQ(upA.exitCode, 0) << describe(upA);
    EXPECT_EQ(status(*a).up, 1);
    auto downB = b->sync({"now"});
    ASSERT_EQ(downB.exitCode, 0) << describe(downB);
    EXPECT_EQ(status(*b).down, 1);

    auto onServer = server->items("work");
    auto theirs = b->items("work");
    ASSERT_EQ(onServer.size(), 1u);
    ASSERT_EQ(theirs.size(), 1u);
    // Every property the server kept arrives, and the server kept what we wrote.
    EXPECT_EQ(properties(theirs.begin()->second), properties(onServer.begin()->second));
    EXPECT_EQ(properties(theirs.begin()->second), properties(mine.begin()->second));

    // Equal text does not prove that the event can be read, so B's store has to give back every
    // value that was set on A.
    auto s = openStore(*b);
    auto events = december(*s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), "Review, with notes; ünïcode");
    EXPECT_EQ(events[0]->location(), "Room 4");
    EXPECT_EQ(events[0]->notes(), "Bring the numbers.\nAnd coffee.");
    EXPECT_EQ(events[0]->startDate().timeIntervalSince1970(), utc(2026, 12, 17, 9));
    EXPECT_EQ(events[0]->endDate().timeIntervalSince1970(), utc(2026, 12, 17, 10, 30) );
    ASSERT_EQ(events[0]->alarms().size(), 1u);
    EXPECT_EQ(events[0]->alarms()[0].relativeOffset(), -900);
    // The title comes from the displayname file; the folder itself is called "work".
    EXPECT_EQ(events[0]->calendar()->title(), "Work");
}

// Both machines know all three items from setup before either edits them, so the later difference
// is a change on both sides and not two new items. B syncs first and puts its titles on the
// server, which leaves A to meet the conflicts.
TEST_F(SyncServerTest, AChangeOnBothSidesKeepsBothVersionsUntilTheUserChooses) {
    for (int i = 1; i <= 3; ++i)
        writeFile(server->collectionFolder("work") / ("e" + std::to_string(i) + ".ics"),
                  item("e" + std::to_string(i), "Event " + std::to_string(i), 14 + i));
    startServer();
    ASSERT_EQ(setup(*a).exitCode, 0);
    ASSERT_EQ(setup(*b).exitCode, 0);
    for (int i = 1; i <= 3; ++i) {
        retitle(*a, "Event " + std::to_string(i), "A's " + std::to_string(i));
        retitle(*b, "Event " + std::to_string(i), "B's " + std::to_string(i));
    }
    ASSERT_EQ(b->sync({"now"}).exitCode, 0);
    // A's files with A's own edits in them, taken before the sync that meets the conflicts; they
    // must come out unchanged.
    auto before = a->items("work");

    auto r = a->sync({"now"});
    // Exit code 2 means the run ended with conflicts open, as distinct from 1 for a failure.
    ASSERT_EQ(r.exitCode, 2) << describe(r);
    EXPECT_NE(r.out.find("changed here and on the server"), std::string::npos) << r.out;
    // Nothing moved on either side: this computer keeps its edits, the server B's.
    EXPECT_EQ(a->items("work"), before);
    auto s = status(*a);
    EXPECT_EQ(s.result, SyncStatus::Result::Conflicts);
    ASSERT_EQ(s.conflicts.size(), 3u);
    // Keyed by UID because the order in the status file is not relied on; the ids are needed for
    // the resolve commands below.
    std::map<std::string, SyncStatus::Conflict> byUid;
    for (const auto& c : s.conflicts) {
        byUid[c.uid] = c;
        EXPECT_EQ(c.calendar, "work");
        // The title shown for a conflict is that of this computer's version.
        EXPECT_EQ(c.title.substr(0, 4), "A's ");
        EXPECT_NE(readFile(c.localFile).find("SUMMARY:A's "), std::string::npos);
        EXPECT_NE(readFile(c.serverFile).find("SUMMARY:B's "), std::string::npos);
    }
    ASSERT_EQ(byUid.size(), 3u);

    // Another run asks again about the same three, no more.
    EXPECT_EQ(a->sync({"now"}).exitCode, 2);
    auto again = status(*a);
    ASSERT_EQ(again.conflicts.size(), 3u);
    // The ids must be the same as before, so that one the user has already seen still works after
    // another sync.
    for (const auto& c : again.conflicts)
        EXPECT_TRUE(byUid.count(c.uid) && byUid[c.uid].id == c.id);

    // The exit code tells whether conflicts remain, not whether this decision worked: 2 after e1
    // and e2, then 0 after e3. No "now" follows, and the status is Ok at once, so resolve has to
    // carry out the decisions itself.
    auto keepLocal = a->sync({"resolve", byUid["e1"].id, "--keep", "local"});
    EXPECT_EQ(keepLocal.exitCode, 2) << describe(keepLocal); // two still open
    auto keepServer = a->sync({"resolve", byUid["e2"].id, "--keep", "server"});
    EXPECT_EQ(keepServer.exitCode, 2) << describe(keepServer);
    auto keepBoth = a->sync({"resolve", byUid["e3"].id, "--keep", "both"});
    EXPECT_EQ(keepBoth.exitCode, 0) << describe(keepBoth);
    EXPECT_EQ(status(*a).result, SyncStatus::Result::Ok);
    EXPECT_TRUE(status(*a).conflicts.empty());
    EXPECT_EQ(a->sync({"resolve", byUid["e1"].id, "--keep", "server"}).exitCode, 1); // already ended

    // Keeping local gives "A's 1", keeping the server's gives "B's 2", and keeping both gives "B's
    // 3" and "A's 3": four events from three.
    std::set<std::string> expected = {"A's 1", "B's 2", "B's 3", "A's 3"};
    EXPECT_EQ(titles(*a), expected);
    // B has not edited anything since its upload, so it takes over all the decisions without a
    // conflict of its own.
    ASSERT_EQ(b->sync({"now"}).exitCode, 0);
    EXPECT_EQ(titles(*b), expected);
    EXPECT_EQ(server->items("work").size(), 4u);
}

// Three writers are at work at once: another client on the server's items 1 to 3, an editor thread
// on the store's items 4 to 6, and the syncs between them. As the two sets do not overlap, no item
// is changed on both sides and each sync has to end with 0.
TEST_F(SyncServerTest, TwentySyncsWhileAnotherClientRewritesLeaveNoDuplicate) {
    std::vector<std::string> hrefs;
    for (int i = 1; i <= 6; ++i) {
        std::string name = "r" + std::to_string(i);
        writeFile(server->collectionFolder("work") / (name + ".ics"), item(name, "Item " + std::to_string(i), i));
        // Only the first three items are handed to the other client; the rest belong to the editor
        // thread.
        if (i <= 3)
            hrefs.push_back(server->collectionPath("work") + name + ".ics");
    }
    startServer();
    ASSERT_EQ(setup(*a).exitCode, 0);
    // Opened before the traffic starts, so it has to follow every change by watching; the end of
    // the test compares it with a new store.
    auto watching = openStore(*a, true);
    ASSERT_EQ(december(*watching).size(), 6u);

    std::vector<std::string> client = {"/usr/bin/python3", QM_SYNC_TEST_DIR "/dav_client.py", "rewrite",
                                       server->url(), Radicale::User, Radicale::Password, "30"};
    client.insert(client.end(), hrefs.begin(), hrefs.end());
    Background other(client, m_dir / "client.log");
    ASSERT_GT(other.pid(), 0);

    // Meanwhile this computer edits the other three items through its store.
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::thread editor([&] {
        auto s = openStore(*a);
        int round = 0;
        while (!stop) {
            // Reads the files again before each round, so that edits are made on top of what a
            // sync may have written meanwhile.
            s->refresh();
            for (auto& e : december(*s)) {
                // After the first round the editor's own items are called "Mine N", so both
                // prefixes have to match. Items 1 to 3 are passed over because the other client
                // rewrites them.
                if (e->title().rfind("Item ", 0) == 0 || e->title().rfind("Mine ", 0) == 0) {
                    if (e->title() == "Item 1" || e->title() == "Item 2" || e->title() == "Item 3")
                        continue;
                    e->setTitle("Mine " + std::to_string(++round));
                    // A save may fail while files are changing underneath. It is just not counted;
                    // the test needs some to succeed, not all.
                    if (s->saveEvent(e, store::Span::ThisEvent))
                        ++saves;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    std::vector<int> codes;
    for (int i = 0; i < 20; ++i) {
        auto r = a->sync({"now"});
        codes.push_back(r.exitCode);
        EXPECT_EQ(r.exitCode, 0) << "run " << i << ": " << describe(r);
    }
    // Both writers end before the last sync. With nobody changing anything, that run has to bring
    // the two sides level, which makes the exact comparison below possible.
    stop = true;
    editor.join();
    other.stop();
    ASSERT_EQ(a->sync({"now"}).exitCode, 0);
    // Guards against an empty success: if neither the editor nor the other client had done
    // anything, all the counts below would still hold.
    EXPECT_GT(saves.load(), 0);
    EXPECT_GT(readFile(m_dir / "client.log").size(), 0u);

    // One file per item on both sides, and the same items.
    auto local = a->items("work");
    auto remote = server->items("work");
    EXPECT_EQ(local.size(), 6u);
    EXPECT_EQ(remote.size(), 6u);
    // Compared by UID because file names may differ between the sides. Two files with one UID
    // would fall together in the map, so six files and six UIDs mean one file for each item.
    std::map<std::string, std::string> localByUid, remoteByUid;
    for (const auto& [file, text] : local)
        localByUid[qmsync::IcsText::firstValue(text, "UID")] = qmsync::IcsText::firstValue(text, "SUMMARY");
    for (const auto& [file, text] : remote)
        remoteByUid[qmsync::IcsText::firstValue(text, "UID")] = qmsync::IcsText::firstValue(text, "SUMMARY");
    EXPECT_EQ(localByUid.size(), 6u);
    EXPECT_EQ(localByUid, remoteByUid);
    // A temporary file left in the folder would mean that a write was never completed.
    for (auto& entry : fs::directory_iterator(a->store / "work"))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

    // The store that watched it all reads the same as a fresh one.
    watching->refresh();
    auto seen = december(*watching);
    auto fresh = december(*openStore(*a));
    // Events from two stores are separate objects, so they are compared by title and start. The
    // multiset keeps an event that is listed twice visible.
    auto key = [](const std::vector<std::shared_ptr<store::Event>>& list) {
        std::multiset<std::string> out;
        for (const auto& e : list)
            out.insert(e->title() + "@" + std::to_string(e->startDate().timeIntervalSince1970()));
        return out;
    };
    EXPECT_EQ(key(seen), key(fresh));
    EXPECT_EQ(fresh.size(), 6u);
}

} // namespace
