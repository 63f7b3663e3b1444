/*
 * Exercises the calendar store against real files in a temporary directory: the stored access
 * decision, the announcements of changes and the index kept between openings. Tests write calendar
 * files, open a store with or without watching and compare what it lists with what the files say.
 * Work that the store does in the background is waited for, with spinUntil for announcements on
 * the main loop and drainGlobal for the index being written. The index tests depend on that order,
 * since an index read or damaged too early would be missing or overwritten.
 */
#include "StoreTestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/IndexCache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>

using namespace storetest;

namespace {

class AccessTest : public StoreTest {};

// Each check goes through reload(), which drops the decision held in memory, so the results speak
// for the file.
TEST_F(AccessTest, TheDecisionIsKeptInThePrivacyFile) {
    auto path = fs::path(store::Authorization::privacyFilePath());
    EXPECT_EQ(path, m_dir / "config" / "quillmark" / "privacy.json");
    // Nothing in this test has granted access yet; the fixture's setup did.
    EXPECT_EQ(store::EventStore::authorizationStatusForEntityType(store::EntityType::Event),
              store::AuthorizationStatus::Authorized);
    // Fixes the number behind the name, so reordering the enumeration fails here.
    EXPECT_EQ(static_cast<int>(store::AuthorizationStatus::Authorized), 3);
    store::Authorization::record(false);
    store::Authorization::reload();
    EXPECT_EQ(store::EventStore::authorizationStatusForEntityType(store::EntityType::Event),
              store::AuthorizationStatus::Denied);

    struct Case {
        std::string text;
        store::AuthorizationStatus expected;
    };
    // Covers both valid words, a value of the wrong type, broken JSON and raw bytes. The last
    // entry gives its length of 2, because the text starts with a zero byte and would otherwise be
    // empty. Anything unreadable counts as undecided, not as denied.
    const std::vector<Case> cases = {
        {"{\"calendars\": \"granted\"}", store::AuthorizationStatus::Authorized},
        {"{\"calendars\": \"denied\"}", store::AuthorizationStatus::Denied},
        {"{\"calendars\": 7}", store::AuthorizationStatus::NotDetermined},
        {"{not json", store::AuthorizationStatus::NotDetermined},
        {std::string("\0\xff", 2), store::AuthorizationStatus::NotDetermined},
    };
    for (const auto& c : cases) {
        writeAll(path, c.text);
        store::Authorization::reload();
        // Keeps messages about the broken files out of the test output; their wording is not
        // checked here. Only one capture can be active at a time, so it is closed within each
        // round.
        testing::internal::CaptureStderr();
        EXPECT_EQ(store::Authorization::status(), c.expected) << c.text;
        testing::internal::GetCapturedStderr();
    }
    fs::remove(path);
    store::Authorization::reload();
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::NotDetermined);
}

// A privacy file over the size limit is said, not read, and never replaced:
// a decision made meanwhile holds for the session only.
TEST_F(AccessTest, AnOversizedPrivacyFileIsSaidAndLeftAlone) {
    const auto path = fs::path(store::Authorization::privacyFilePath());
    // Well-formed JSON that says "granted", padded by 2 << 20, or 2097152, characters. Only the
    // size can be the reason it is not accepted.
    const std::string big = "{\"calendars\": \"granted\", \"pad\": \"" + std::string(2 << 20, 'x') + "\"}";
    writeAll(path, big);
    store::Authorization::reload();
    testing::internal::CaptureStderr();
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::NotDetermined);
    // A false result means that the decision was not stored; the next line shows that it applies
    // all the same.
    EXPECT_FALSE(store::Authorization::record(false));
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::Denied);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(path.string()), std::string::npos) << messages;
    EXPECT_NE(messages.find("larger than"), std::string::npos) << messages;
    // Compared byte by byte, since neither reading nor recording may touch the file.
    EXPECT_EQ(readAll(path), big);
}

// Goes through the three ways a request can end: no prompt installed, a prompt that answers, and a
// decision already made.
TEST_F(AccessTest, ARequestAsksOnlyWhenUndecidedAndAnswersOnAnotherThread) {
    // Removes the grant the fixture set up, and the reload makes the store notice.
    fs::remove(store::Authorization::privacyFilePath());
    store::Authorization::reload();
    auto s = open();
    // granted and answerThread are plain variables. That works because the completion writes them
    // before signal() and the test reads them after waitFor() returns.
    foundation::dispatch::Semaphore answered;
    std::optional<bool> granted;
    std::thread::id answerThread;
    // Shared by three requests, one after another; each wait takes one signal, so an answer is not
    // mistaken for the next one.
    auto completion = [&](bool g) {
        granted = g;
        answerThread = std::this_thread::get_id();
        answered.signal();
    };

    // Nothing can ask: denied with a message, nothing recorded.
    testing::internal::CaptureStderr();
    s->requestFullAccessToEventsWithCompletion(completion);
    ASSERT_TRUE(answered.waitFor(10));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--calendar-access granted"), std::string::npos);
    EXPECT_EQ(granted, false);
    EXPECT_NE(answerThread, std::this_thread::get_id());
    // The refusal above holds for that request only, which is why the prompt below is still asked.
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::NotDetermined);

    // A prompt decides once; later requests do not ask again.
    int asked = 0;
    // Answers from inside the prompt itself, without waiting for a user.
    store::Authorization::setPrompt([&](std::function<void(bool)> answer) {
        ++asked;
        answer(true);
    });
    s->requestAccessToEntityType(store::EntityType::Event, completion);
    ASSERT_TRUE(answered.waitFor(10));
    EXPECT_EQ(granted, true);
    s->requestAccessToEntityType(store::EntityType::Event, completion);
    ASSERT_TRUE(answered.waitFor(10));
    // The prompt refers to the local counter, so it is removed before that goes out of scope.
    store::Authorization::setPrompt(nullptr);
    EXPECT_EQ(asked, 1);
    store::Authorization::reload();
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::Authorized);
    // The store was opened while access was undecided; it must list calendars after the grant
    // without being opened again.
    EXPECT_FALSE(s->calendarsForEntityType(store::EntityType::Event).empty());
}

class ChangesTest : public StoreTest {};

TEST_F(ChangesTest, AChangeByAnotherProgramIsReadAndAnnouncedOnTheMainThread) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "a.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T090000Z\nSUMMARY:A\nEND:VEVENT"));
    // The argument turns watching on, which this test needs to hear of files written behind the
    // store's back.
    auto s = open(true);
    ASSERT_EQ(eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).size(), 1u);
    std::atomic<int> posts{0};
    std::atomic<bool> onMain{true};
    // The observer lasts as long as its token, so the token is held although nothing reads it.
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [&](const foundation::Notification&) {
            ++posts;
            onMain = onMain && foundation::RunLoop::isMainThread();
        });
    // The condition cannot become true, so this spends its full 0.2 seconds. The same form is used
    // below to show that nothing more arrives.
    spinUntil([] { return false; }, 0.2); // anything from opening has been delivered
    posts = 0;

    // Temporary and hidden files alone are not changes.
    writeAll(root / "cal" / ".x.ics.tmp", "half");
    writeAll(root / "cal" / "b.ics.tmp", "half");
    spinUntil([] { return false; }, 0.3);
    EXPECT_EQ(posts, 0);

    // A burst of writes is one change.
    for (int i = 0; i < 5; ++i) {
        // The digit goes into the hour, so the five events start at 10:00 to 14:00 on the day
        // already asked about.
        writeAll(root / "cal" / ("n" + std::to_string(i) + ".ics"),
                 ics("BEGIN:VEVENT\nUID:n" + std::to_string(i) + "\nDTSTART:20260310T1" + std::to_string(i) +
                     "0000Z\nSUMMARY:N\nEND:VEVENT"));
    }
    EXPECT_TRUE(spinUntil([&] { return posts > 0; }, 5));
    // The first post ended the wait above; a second one for the same burst would turn up in this
    // pause.
    spinUntil([] { return false; }, 0.3);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(onMain);
    // The five new events and "A", which starts at 09:00.
    EXPECT_EQ(eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).size(), 6u);

    // Removal and a new calendar folder.
    posts = 0;
    fs::remove(root / "cal" / "a.ics");
    EXPECT_TRUE(spinUntil([&] { return posts > 0; }, 5));
    EXPECT_EQ(eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).size(), 5u);
    posts = 0;
    // Built outside the watched root and renamed into it, so the folder appears with its name file
    // already inside.
    fs::create_directories(m_dir / "staging" / "new");
    writeAll(m_dir / "staging" / "new" / "displayname", "New one");
    fs::rename(m_dir / "staging" / "new", root / "new");
    // Waits for the calendar itself and not for a post, since what counts is that the new folder
    // was read.
    EXPECT_TRUE(spinUntil([&] { return s->calendarWithIdentifier("new") != nullptr; }, 5));
    EXPECT_EQ(s->calendarWithIdentifier("new")->title(), "New one");
}

// Follows the list of skipped files through removal, repair and the loss of a folder, with one
// file for each of three reasons.
TEST_F(ChangesTest, SkippedFilesAreListedWithTheirReasonAndLeaveTheListWhenFixedOrRemoved) {
    makeCalendar("work", "Work");
    makeCalendar("home", "Home");
    writeIcs("work", "good.ics", ics("BEGIN:VEVENT\nUID:g\nDTSTART:20260310T090000Z\nSUMMARY:G\nEND:VEVENT"));
    // The description alone has 10 << 20, or 10485760, characters, which puts the file over the
    // limit.
    writeIcs("work", "huge.ics", ics("BEGIN:VEVENT\nUID:h\nDTSTART:20260310T100000Z\nDESCRIPTION:" +
                                     std::string(10 << 20, 'x') + "\nEND:VEVENT"));
    std::string exported;
    // Three events with different UIDs, e0 to e2, make a valid calendar but several items in one
    // file.
    for (int i = 0; i < 3; ++i)
        exported += "BEGIN:VEVENT\nUID:e" + std::to_string(i) + "\nDTSTART:20260311T090000Z\nEND:VEVENT\n";
    writeIcs("home", "export.ics", ics(exported));
    writeIcs("home", "notes.ics", "shopping: milk, bread\n");
    testing::internal::CaptureStderr();
    auto s = open(true);
    // The range also covers 11 March, where the exported events lie, so a count of 1 shows that
    // those and the huge file are left out and only "G" is listed.
    ASSERT_EQ(eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 12)).size(), 1u);
    testing::internal::GetCapturedStderr();

    using R = store::SkippedFile::Reason;
    // Turns the list into a map from "calendar/file" to reason, so the order of the list does not
    // matter, and checks on the way that each full path agrees with its parts.
    auto reasons = [&] {
        std::map<std::string, R> out;
        for (const auto& f : s->skippedFiles()) {
            EXPECT_EQ(f.path, (root / f.calendarIdentifier / f.fileName).string());
            out[f.calendarIdentifier + "/" + f.fileName] = f.reason;
        }
        return out;
    };
    EXPECT_EQ(reasons(), (std::map<std::string, R>{
                             {"home/export.ics", R::SeveralItems}, {"home/notes.ics", R::NotCalendar}, {"work/huge.ics", R::TooBig}}));

    std::atomic<int> posts{0};
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [&](const foundation::Notification&) { ++posts; });
    spinUntil([] { return false; }, 0.2);
    // Clears what the opening announced, so the next post can only come from the removal.
    posts = 0;
    // Removed: nothing else in the store changes, and still the list does and is announced.
    fs::remove(root / "home" / "notes.ics");
    EXPECT_TRUE(spinUntil([&] { return posts > 0; }, 5));
    EXPECT_EQ(reasons().count("home/notes.ics"), 0u);
    // Fixed: one event per file.
    writeIcs("home", "export.ics", ics("BEGIN:VEVENT\nUID:e0\nDTSTART:20260311T090000Z\nEND:VEVENT"));
    // Waits until one entry is left; export.ics now holds a single item and drops out, and
    // huge.ics stays.
    EXPECT_TRUE(spinUntil([&] { return reasons().size() == 1; }, 5));
    EXPECT_EQ(reasons().count("work/huge.ics"), 1u);
    // A whole calendar folder gone takes its files along.
    fs::remove_all(root / "work");
    EXPECT_TRUE(spinUntil([&] { return reasons().empty(); }, 5));
}

TEST_F(ChangesTest, OwnSavesAreAnnounced) {
    makeCalendar("cal", "Cal");
    // Opened without watching, so the announcement has to come from the save and not from noticing
    // the written file.
    auto s = open(false);
    std::atomic<int> posts{0};
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [&](const foundation::Notification&) { ++posts; });
    auto e = store::Event::eventWithEventStore(s);
    e->setTitle("Mine");
    e->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 10, 9)));
    e->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 10, 10)));
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));
    EXPECT_EQ(posts, 0); // delivered on the main loop, not inside the save
    EXPECT_TRUE(spinUntil([&] { return posts > 0; }, 2));
}

// Three threads query while this one saves thirty events. A reader that saw a half-updated store
// would find fewer than the 20 daily series, and that is counted as bad.
TEST_F(ChangesTest, ReadersOnOtherThreadsWhileTheMainThreadSaves) {
    makeCalendar("cal", "Cal");
    for (int i = 0; i < 20; ++i) {
        // The starts run from 00:00 to 09:00, twice over, on 1 March, and the rules have no end,
        // so any day from then on holds 20 occurrences.
        writeIcs("cal", "s" + std::to_string(i) + ".ics",
                 ics("BEGIN:VEVENT\nUID:s" + std::to_string(i) + "\nDTSTART:20260301T0" + std::to_string(i % 10) +
                     "0000Z\nRRULE:FREQ=DAILY\nSUMMARY:Series\nEND:VEVENT"));
    }
    auto s = open(false);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            while (!stop) {
                // Spreads the readers over 60 days from 1 March. With reads at 59, thread 2 gets
                // (59 + 2) % 60 = 1, which is 2 March.
                double day = utc(2026, 3, 1) + 86400.0 * ((reads + t) % 60);
                auto events = eventsBetween(*s, day, day + 86400);
                // Every day has the 20 series plus at most the events saved so far.
                if (events.size() < 20) {
                    ++bad;
                }
                ++reads;
            }
        });
    }
    for (int i = 0; i < 30; ++i) {
        auto e = store::Event::eventWithEventStore(s);
        e->setTitle("Saved " + std::to_string(i));
        // One event at noon on each of 1 to 30 March, since i runs from 0 to 29.
        e->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 1 + i, 12)));
        e->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 1 + i, 13)));
        ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));
    }
    // Saving may finish before the readers have done much, so they are kept going until at least
    // 50 queries were made.
    while (reads < 50) {
        std::this_thread::yield();
    }
    // The threads use locals of this function by reference, so they are stopped and joined before
    // anything here ends.
    stop = true;
    for (auto& th : readers) {
        th.join();
    }
    EXPECT_EQ(bad, 0);
    // 20 series and the one event saved for 5 March.
    EXPECT_EQ(eventsBetween(*s, utc(2026, 3, 5), utc(2026, 3, 6)).size(), 21u);
}

} // namespace

namespace {

// The helpers read 10 March 2026 in UTC, the day on which the small tests place their events.
class IndexCacheTest : public StoreTest {
protected:
    // Gives the first .bin file below the cache directory, or an empty path if there is none. The
    // directory has to exist, because the iterator throws otherwise, so callers drain the global
    // queue first to let the index be written.
    fs::path cacheFile() {
        for (const auto& e : fs::recursive_directory_iterator(m_dir / "cache")) {
            if (e.is_regular_file() && e.path().extension() == ".bin") {
                return e.path();
            }
        }
        return {};
    }
    // Keeps the order in which the store returns the events; several tests compare it directly.
    std::vector<std::string> titles(store::EventStore& s) {
        std::vector<std::string> out;
        for (const auto& e : eventsBetween(s, utc(2026, 3, 10), utc(2026, 3, 11))) {
            out.push_back(e->title());
        }
        return out;
    }
};

// Covers the two ways a file can differ from the index. An edit in place may be noticed late but
// must then be corrected and announced, while a new file must show in the first answer.
TEST_F(IndexCacheTest, AReopenUsesTheCacheButNeverTrustsItOverTheFiles) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "a.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T090000Z\nSUMMARY:Before\nEND:VEVENT"));
    // 12:00 in Berlin is 11:00 UTC in early March, so this sorts after the others. The second of
    // its two occurrences falls on 11 March and is outside the day asked for.
    writeIcs("cal", "z.ics", ics("BEGIN:VEVENT\nUID:z\nDTSTART;TZID=Europe/Berlin:20260310T120000\nSUMMARY:Zoned\n"
                                 "RRULE:FREQ=DAILY;COUNT=2\nEND:VEVENT"));
    EXPECT_EQ(titles(*open()), (std::vector<std::string>{"Before", "Zoned"}));
    // The index is written in the background; without this wait cacheFile() might find nothing.
    foundation::dispatch::drainGlobal();
    ASSERT_FALSE(cacheFile().empty());

    // Edited in place: the folder's stamp stays, the file's does not.
    {
        // Truncates and rewrites the same file, so no directory entry is added or removed. The
        // block closes the stream, and with it writes the text out, before the store is opened
        // again.
        std::ofstream out(root / "cal" / "a.ics", std::ios::binary | std::ios::trunc);
        out << ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T090000Z\nSUMMARY:After, edited in place\nEND:VEVENT");
    }
    std::atomic<int> posts{0};
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [&](const foundation::Notification&) { ++posts; });
    auto s = open();
    // Either title is allowed here. The old one may come from the index, but then the correction
    // must follow and be posted, as checked below.
    auto first = titles(*s);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_TRUE(spinUntil([&] { return titles(*s).front() == "After, edited in place"; }, 5));
    if (first.front() == "Before") {
        EXPECT_TRUE(spinUntil([&] { return posts > 0; }, 2)); // the late correction is announced
    }
    foundation::dispatch::drainGlobal();

    // A new file changes the folder's stamp: seen at once.
    writeIcs("cal", "b.ics", ics("BEGIN:VEVENT\nUID:b\nDTSTART:20260310T100000Z\nSUMMARY:New\nEND:VEVENT"));
    // In order of start: 09:00, 10:00 and, for the zoned event, 11:00 UTC.
    EXPECT_EQ(titles(*open()), (std::vector<std::string>{"After, edited in place", "New", "Zoned"}));
}

// Uses the time of the last write as evidence: it must stay when nothing changed and move when a
// file has gone.
TEST_F(IndexCacheTest, AnUnchangedReopenLeavesTheIndexAloneAndARemovalIsSeen) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "a.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T090000Z\nSUMMARY:A\nEND:VEVENT"));
    writeIcs("cal", "b.ics", ics("BEGIN:VEVENT\nUID:b\nDTSTART:20260310T100000Z\nSUMMARY:B\nEND:VEVENT"));
    EXPECT_EQ(titles(*open()), (std::vector<std::string>{"A", "B"}));
    foundation::dispatch::drainGlobal();
    fs::path cache = cacheFile();
    ASSERT_FALSE(cache.empty());
    auto written = fs::last_write_time(cache);
    EXPECT_EQ(titles(*open()), (std::vector<std::string>{"A", "B"}));
    foundation::dispatch::drainGlobal();
    EXPECT_EQ(fs::last_write_time(cache), written); // nothing to write

    // Removed while no store was open: the folder's stamp tells at once, and the index follows.
    fs::remove(root / "cal" / "a.ics");
    // The first answer must already lack "A"; the second opening, after the drain, shows the same
    // from the updated index.
    EXPECT_EQ(titles(*open()), std::vector<std::string>{"B"});
    foundation::dispatch::drainGlobal();
    EXPECT_EQ(titles(*open()), std::vector<std::string>{"B"});
    EXPECT_NE(fs::last_write_time(cache), written);
}

// Puts back the index with different kinds of damage and opens the store in both modes. Neither
// may show wrong events, and a watching store must also restore the file.
TEST_F(IndexCacheTest, ADamagedCacheIsIgnoredAndRewritten) {
    // Two calendars with enough records to be read on two threads.
    makeCalendar("cal", "Cal");
    makeCalendar("more", "More");
    writeIcs("cal", "a.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T090000Z\nSUMMARY:A\nEND:VEVENT"));
    // Odd numbers go to one calendar and even ones to the other, 150 each. They lie a year before
    // the day that titles() asks about, so they fill the index without showing in the results.
    for (int i = 0; i < 300; ++i) {
        const std::string uid = "f" + std::to_string(i);
        writeIcs(i % 2 ? "cal" : "more", uid + ".ics",
                 ics("BEGIN:VEVENT\nUID:" + uid + "\nDTSTART;TZID=Europe/Berlin:20250310T090000\nSUMMARY:Filler " +
                     uid + "\nEND:VEVENT"));
    }
    open()->calendarsForEntityType(store::EntityType::Event);
    foundation::dispatch::drainGlobal();
    fs::path cache = cacheFile();
    ASSERT_FALSE(cache.empty());
    // Taken after the drain, so this is the complete index; the damaged versions are made from it
    // and the repaired file is compared with it.
    const std::string good = readAll(cache);
    EXPECT_EQ(titles(*open()), std::vector<std::string>{"A"});
    foundation::dispatch::drainGlobal();
    EXPECT_EQ(readAll(cache), good); // read as it is, not rewritten
    // Toggles a single bit and keeps the length, so the size gives no hint. The position must be
    // below good.size().
    auto flipped = [&](size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        return bytes;
    };
    // Shortened, replaced and extended contents, then one changed bit at a third, at the middle,
    // near the end and in the last byte.
    const std::vector<std::string> damaged = {
        "", "garbage", good.substr(0, good.size() / 2), good.substr(0, 12) + std::string(64, '\xff'),
        good + "trailing", flipped(good.size() / 3), flipped(good.size() / 2), flipped(good.size() - 20),
        flipped(good.size() - 1)};
    for (const auto& bytes : damaged) {
        // A store that reads the index by parts checks each part it reads, or reads the files.
        writeAll(cache, bytes);
        EXPECT_EQ(titles(*open()), std::vector<std::string>{"A"});
        // Lets any write started by this store finish before the damage is put back; otherwise it
        // could land on top of it.
        foundation::dispatch::drainGlobal();
        // One that reads it whole sees the damage anywhere and writes it again.
        writeAll(cache, bytes);
        EXPECT_EQ(titles(*open(/*watch=*/true)), std::vector<std::string>{"A"});
        foundation::dispatch::drainGlobal();
        // Exact equality also means that the same files give the same index bytes.
        EXPECT_EQ(readAll(cache), good);
    }
}

// Series with no end are listed by their occurrences around the time the index
// was written, so that a day reads only those that happen near it; far from
// that time they are read by every question, as before.
TEST_F(IndexCacheTest, ALongSeriesIsReadOnlyNearItsOccurrences) {
    makeCalendar("cal", "Cal");
    // Mondays at 09:00 UTC from 2020, one of them moved to the Wednesday after it.
    const double day = 86400.0;
    // Midnight UTC of the current day. The test uses the real clock because the index lists
    // occurrences around the time it is written.
    const double today = std::floor(static_cast<double>(std::time(nullptr)) / day) * day;
    // Counts from Monday: day 0 was a Thursday, (0 + 3) % 7 = 3 days after one, so the result is
    // day 7 - 3 = 4, a Monday. If today is a Monday the remainder is 0 and the result is a week
    // ahead, so it is always 1 to 7 days in the future.
    const double monday = today + 7 * day - std::fmod(today / day + 3, 7.0) * day; // 1970-01-01 was a Thursday
    std::tm moved{};
    // The third Monday from there at 09:00, an occurrence the weekly rule really has;
    // RECURRENCE-ID must name such a slot for the move to apply.
    const std::time_t movedFrom = static_cast<std::time_t>(monday + 14 * day + 9 * 3600);
    // Broken down in UTC, to agree with the Z that the format below puts at the end.
    gmtime_r(&movedFrom, &moved);
    char was[32], now[32];
    std::strftime(was, sizeof was, "%Y%m%dT%H%M%SZ", &moved);
    // Two days on, the Wednesday of that week at the same hour.
    const std::time_t movedTo = movedFrom + 2 * 86400;
    gmtime_r(&movedTo, &moved);
    std::strftime(now, sizeof now, "%Y%m%dT%H%M%SZ", &moved);
    // Two events with one UID in one file: the series and the replacement for one of its
    // occurrences. They count as one item, which is why weekly.ics is expected once.
    writeIcs("cal", "weekly.ics", ics(std::string("BEGIN:VEVENT\nUID:w\nDTSTART:20200106T090000Z\nDURATION:PT1H\n"
                                                  "SUMMARY:Weekly\nRRULE:FREQ=WEEKLY\nEND:VEVENT\nBEGIN:VEVENT\nUID:w\n"
                                                  "RECURRENCE-ID:") + was + "\nDTSTART:" + now +
                                      "\nDURATION:PT1H\nSUMMARY:Moved\nEND:VEVENT"));
    writeIcs("cal", "daily.ics", ics("BEGIN:VEVENT\nUID:d\nDTSTART;VALUE=DATE:20200101\nSUMMARY:Daily\n"
                                     "RRULE:FREQ=DAILY\nEND:VEVENT"));
    writeIcs("cal", "hourly.ics", ics("BEGIN:VEVENT\nUID:h\nDTSTART:20200101T000000Z\nSUMMARY:Hourly\n"
                                      "RRULE:FREQ=HOURLY\nEND:VEVENT"));
    titles(*open(/*watch=*/true)); // reads the store and writes its index
    foundation::dispatch::drainGlobal();
    // Opens the written index directly, so the checks below see which records it would read and
    // not just the events that result.
    auto view = store::detail::IndexView::open(root.string());
    ASSERT_TRUE(view);
    // Collects file names in a multiset, so a record returned twice would appear twice and fail
    // the comparison.
    auto touching = [&](double from, double to) {
        std::vector<std::shared_ptr<const store::detail::ItemRecord>> touched;
        EXPECT_TRUE(view->eventsTouching(from, to, touched));
        std::multiset<std::string> files;
        for (const auto& item : touched) {
            files.insert(item->fileName);
        }
        return files;
    };
    using Files = std::multiset<std::string>;
    EXPECT_EQ(touching(monday, monday + day), (Files{"daily.ics", "hourly.ics", "weekly.ics"}));
    // Three days after the Monday is a Thursday, with no weekly occurrence.
    EXPECT_EQ(touching(monday + 3 * day, monday + 4 * day), (Files{"daily.ics", "hourly.ics"}));
    // The moved occurrence: read on its old day and its new one, not two days later.
    EXPECT_EQ(touching(monday + 14 * day, monday + 15 * day), (Files{"daily.ics", "hourly.ics", "weekly.ics"}));
    EXPECT_EQ(touching(monday + 16 * day, monday + 17 * day), (Files{"daily.ics", "hourly.ics", "weekly.ics"}));
    // Day 18 is the Friday after the moved Wednesday, so weekly.ics drops out again.
    EXPECT_EQ(touching(monday + 18 * day, monday + 19 * day), (Files{"daily.ics", "hourly.ics"}));
    // Each record once, however many of its runs a month meets.
    EXPECT_EQ(touching(monday, monday + 30 * day), (Files{"daily.ics", "hourly.ics", "weekly.ics"}));
    // Far before and after the window: every series that may be there.
    EXPECT_EQ(touching(utc(2020, 1, 8), utc(2020, 1, 9)), (Files{"daily.ics", "hourly.ics", "weekly.ics"}));
    // 3650 + 3 = 3653 days leave a remainder of 6 by 7, so this is a Sunday, and 8 January 2020
    // was a Wednesday. The weekly series has nothing on either day; it is still returned, because
    // so far from the listed occurrences the index does not narrow down.
    const double later = monday + 10 * 365 * day + 3 * day;
    EXPECT_EQ(touching(later, later + day), (Files{"daily.ics", "hourly.ics", "weekly.ics"}));

    // What a store that does not watch shows is what the whole store shows.
    for (double from : {monday + 14 * day, monday + 16 * day, later}) {
        // One store reads everything and the other only what the question touches, over a week
        // that contains the old day, the new day or the far future.
        auto watching = open(/*watch=*/true);
        auto lean = open();
        // Adds the start time to each title, so a displaced occurrence shows up as a difference.
        // The hourly series is left out, as it would add 168 entries a week, and sorting makes the
        // order irrelevant.
        auto titlesOn = [&](store::EventStore& s) {
            std::vector<std::string> out;
            for (const auto& e : eventsBetween(s, from, from + 7 * day)) {
                if (e->title() != "Hourly") {
                    out.push_back(e->title() + "@" + std::to_string(e->startDate().timeIntervalSince1970()));
                }
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(titlesOn(*lean), titlesOn(*watching));
        // Two empty lists would be equal as well.
        EXPECT_FALSE(titlesOn(*lean).empty());
    }
}

// Mixes records that meet 10 March 2026 for different reasons with many that do not, and checks
// both the records read and the events shown.
TEST_F(IndexCacheTest, ANarrowQuestionReadsOnlyTheRecordsItTouches) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "a.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T090000Z\nSUMMARY:A\nEND:VEVENT"));
    // 3 March 2020 was a Tuesday, as is 10 March 2026, so the series has an occurrence on the day
    // at 07:00 UTC.
    writeIcs("cal", "weekly.ics", ics("BEGIN:VEVENT\nUID:w\nDTSTART;TZID=Europe/Berlin:20200303T080000\n"
                                      "DTEND;TZID=Europe/Berlin:20200303T083000\nSUMMARY:Weekly\n"
                                      "RRULE:FREQ=WEEKLY\nEND:VEVENT"));
    // Thirty daily occurrences from 10 March end on 8 April 2020, years before the day.
    writeIcs("cal", "ended.ics", ics("BEGIN:VEVENT\nUID:e\nDTSTART:20200310T090000Z\nSUMMARY:Ended\n"
                                     "RRULE:FREQ=DAILY;COUNT=30\nEND:VEVENT"));
    // Starts and ends outside the day and spans it, so looking at starts alone would miss it.
    writeIcs("cal", "trip.ics", ics("BEGIN:VEVENT\nUID:t\nDTSTART;VALUE=DATE:20260201\n"
                                    "DTEND;VALUE=DATE:20260401\nSUMMARY:Trip\nEND:VEVENT"));
    writeIcs("cal", "floating.ics", ics("BEGIN:VEVENT\nUID:f\nDTSTART:20260310T120000\nSUMMARY:Floating\nEND:VEVENT"));
    // The series itself has three occurrences in early 2025. Only the replacement for the one on 1
    // February falls on the day, so the record has to be found by it.
    writeIcs("cal", "moved.ics", ics("BEGIN:VEVENT\nUID:m\nDTSTART:20250101T090000Z\nSUMMARY:Monthly\n"
                                     "RRULE:FREQ=MONTHLY;COUNT=3\nEND:VEVENT\nBEGIN:VEVENT\nUID:m\n"
                                     "RECURRENCE-ID:20250201T090000Z\nDTSTART:20260310T150000Z\nSUMMARY:Moved\n"
                                     "END:VEVENT"));
    // In other zones, on the day in UTC: found by their instants alone.
    writeIcs("cal", "late.ics", ics("BEGIN:VEVENT\nUID:l\nDTSTART;TZID=America/New_York:20260309T230000\n"
                                    "DURATION:PT30M\nSUMMARY:Late\nEND:VEVENT"));
    // 01:00 in Tokyo on 11 March is 16:00 UTC on the 10th. The New York event at 23:00 on the 9th,
    // already in summer time, is 03:00 UTC on the 10th.
    writeIcs("cal", "early.ics", ics("BEGIN:VEVENT\nUID:y\nDTSTART;TZID=Asia/Tokyo:20260311T010000\n"
                                     "DURATION:PT30M\nSUMMARY:Early\nEND:VEVENT"));
    // Over four hours before the day, in UTC: not read for it.
    writeIcs("cal", "before.ics", ics("BEGIN:VEVENT\nUID:x\nDTSTART:20260309T180000Z\nDURATION:PT1H\n"
                                      "SUMMARY:Before\nEND:VEVENT"));
    // Fillers a year earlier, so that reading everything and reading a few records differ clearly.
    for (int i = 0; i < 300; ++i) {
        const std::string uid = "f" + std::to_string(i);
        writeIcs("cal", uid + ".ics", ics("BEGIN:VEVENT\nUID:" + uid + "\nDTSTART:20250310T090000Z\nSUMMARY:Filler\nEND:VEVENT"));
    }
    // Read whole (a watching store): the reference.
    auto whole = [&] {
        auto s = open(/*watch=*/true);
        return titles(*s);
    };
    // This opening also writes the index that the narrow reads below depend on, hence the drain
    // after it.
    const auto full = whole();
    foundation::dispatch::drainGlobal();
    ASSERT_FALSE(cacheFile().empty());
    // Compared as a set, since the order is no concern here. "Ended", "Filler" and "Before" must
    // be absent.
    EXPECT_EQ(std::set<std::string>(full.begin(), full.end()),
              (std::set<std::string>{"Trip", "Weekly", "A", "Moved", "Floating", "Late", "Early"}));

    auto view = store::detail::IndexView::open(root.string());
    ASSERT_TRUE(view);
    std::vector<std::shared_ptr<const store::detail::ItemRecord>> touched;
    // Seven files out of more than 300 may be returned for the day; "before.ics" is absent
    // although it ends only five hours earlier.
    ASSERT_TRUE(view->eventsTouching(utc(2026, 3, 10), utc(2026, 3, 11), touched));
    std::set<std::string> files;
    for (const auto& item : touched) {
        files.insert(item->fileName);
    }
    EXPECT_EQ(files, (std::set<std::string>{"a.ics", "weekly.ics", "trip.ics", "floating.ics", "moved.ics", "late.ics",
                                            "early.ics"}));

    // A store that does not watch answers from those parts, the same as from everything.
    EXPECT_EQ(titles(*open()), full);
    // A file added changes its folder's stamp; one edited in place is looked at itself.
    writeIcs("cal", "b.ics", ics("BEGIN:VEVENT\nUID:b\nDTSTART:20260310T100000Z\nSUMMARY:B\nEND:VEVENT"));
    // Opened while the index still lacks b.ics, so the event must come from the folder itself.
    const auto added = titles(*open());
    EXPECT_EQ(added.size(), full.size() + 1);
    EXPECT_EQ(added, whole());
    // whole() has just read the store; the drain lets its index be finished, so the next edit
    // meets an index that holds the old title of a.ics.
    foundation::dispatch::drainGlobal();
    {
        std::ofstream out(root / "cal" / "a.ics", std::ios::binary | std::ios::trunc);
        out << ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T090000Z\nSUMMARY:A, edited in place\nEND:VEVENT");
    }
    // No waiting here: the first answer must have the new title, and the exact match on "A" shows
    // that the old one is gone.
    const auto edited = titles(*open());
    EXPECT_NE(std::find(edited.begin(), edited.end(), "A, edited in place"), edited.end());
    EXPECT_EQ(std::find(edited.begin(), edited.end(), "A"), edited.end());
}

} // namespace
