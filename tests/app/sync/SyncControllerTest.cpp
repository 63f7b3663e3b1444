#include "app/sync/SyncController.h"
#include "app/sync/SyncSettings.h"

#include "../AppTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/settings/SettingsSource.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/Event.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/EditingController.h"
#include "platform/ui/controllers/NavigationController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using qmtest::berlin;
namespace fs = std::filesystem;

namespace {

// A stand-in for quillmark-sync that keeps to its contract: it notes its
// arguments, writes "running" to the status file, waits while `hold` exists,
// then writes the status the test left in `result.json` (or none), prints
// `stderr` and exits with the code in `exit-code`. Two at once are noted as OVERLAP.
const char* kFakeSync = R"SH(#!/bin/sh
dir="$(dirname "$0")"
state="$XDG_STATE_HOME/quillmark"
mkdir -p "$state"
if ! mkdir "$dir/running" 2>/dev/null; then echo OVERLAP >> "$dir/calls.log"; fi
printf '%s\n' "$*" >> "$dir/calls.log"
printf '{"result":"running","started":"2026-12-16T09:00:00Z","up":0,"down":0,"errors":[],"conflicts":[]}' > "$state/.status.tmp"
mv "$state/.status.tmp" "$state/sync-status.json"
while [ -f "$dir/hold" ]; do sleep 0.02; done
if [ -f "$dir/result.json" ]; then cp "$dir/result.json" "$state/.status.tmp"; mv "$state/.status.tmp" "$state/sync-status.json"; fi
[ -f "$dir/stderr" ] && cat "$dir/stderr" >&2
rmdir "$dir/running"
exit "$(cat "$dir/exit-code" 2>/dev/null || echo 0)"
)SH";

const char* kOk = R"({"result":"ok","started":"2026-12-16T09:00:00Z","finished":"2026-12-16T09:00:05Z",
  "message":"","up":1,"down":2,"errors":[],"conflicts":[]})";

class SyncControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().setManualTime(true);
        fs::create_directories(fake);
        std::ofstream(fake / "quillmark-sync") << kFakeSync;
        fs::permissions(fake / "quillmark-sync", fs::perms::owner_all);
        result(kOk);
    }
    void TearDown() override {
        fs::remove(fake / "hold");
        if (controller)
            waitUntil([&] { return !controller->isRunning(); });
        controller.reset();
        settings::SettingsSource::registerSource(SyncSettingsSource::Name, nullptr);
        foundation::RunLoop::main().runUntilIdle();
    }

    void setUpAccount(const std::string& store) {
        const fs::path account = syncstate::accountFile();
        fs::create_directories(account.parent_path());
        std::ofstream(account) << R"({"url":"https://cal.example.com:8443/dav/","user":"alice","store":")"
                               << store << R"("})";
    }
    void result(const std::string& json) { std::ofstream(fake / "result.json") << json; }
    void exitCode(int code) { std::ofstream(fake / "exit-code") << code; }
    void hold() { std::ofstream(fake / "hold") << ""; }
    void release() { fs::remove(fake / "hold"); }

    std::shared_ptr<SyncController> makeController() {
        controller = std::make_shared<SyncController>(world.root().string());
        controller->setConflictPresenter([this](const SyncConflict& c, auto answer) {
            asked.push_back(c.title);
            pendingAnswer = std::move(answer);
            return true;
        });
        settings::SettingsSource::registerSource(SyncSettingsSource::Name,
                                                 std::make_shared<SyncSettingsSource>(controller));
        return controller;
    }

    // Turns the loop until `done`, for at most a few real seconds (the child is a real process).
    template <class F>
    bool waitUntil(F done, double seconds = 8) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            foundation::RunLoop::main().runOnce(0.02);
        }
        return true;
    }
    bool finishRun() { return waitUntil([&] { return !controller->isRunning(); }); }
    void advance(double seconds) {
        foundation::RunLoop::main().advance(seconds);
        foundation::RunLoop::main().runOnce(0);
    }
    std::vector<std::string> calls() {
        std::ifstream in(fake / "calls.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string storeArgs() { return "now --store " + world.root().string(); }

    qmtest::PlannerWorld world{berlin(2026, 12, 16, 10)};
    qmtest::TempDir state;
    qmtest::ScopedEnv stateEnv{"XDG_STATE_HOME", state.path().string()};
    fs::path fake = state.path() / "fake";
    qmtest::ScopedEnv program{"QM_SYNC_PROGRAM", (fake / "quillmark-sync").string()};
    std::shared_ptr<SyncController> controller;
    std::vector<std::string> asked;
    std::function<void(std::optional<SyncController::Keep>)> pendingAnswer;
};

} // namespace

TEST_F(SyncControllerTest, WithoutAnAccountNothingRunsAndTheSettingsSayHowToSetItUp) {
    auto sync = makeController();
    sync->start();
    EXPECT_FALSE(sync->syncNow());
    foundation::NotificationCenter::defaultCenter().post(store::EventStore::kSavedNotification);
    advance(3600);
    EXPECT_TRUE(sync->started().empty());
    EXPECT_TRUE(calls().empty());

    SyncSettingsSource source(sync);
    EXPECT_FALSE(source.showsItem(SyncSettingsSource::SyncNowKey));
    EXPECT_TRUE(source.showsItem(SyncSettingsSource::SetupKey));
    EXPECT_EQ(source.statusText(SyncSettingsSource::SetupKey), "In a terminal: quillmark-sync setup URL --user NAME");

    // An account for another folder: still nothing runs, and the settings name that folder.
    setUpAccount("/somewhere/else");
    auto other = makeController();
    other->start();
    EXPECT_EQ(other->setup(), SyncController::Setup::OtherStore);
    EXPECT_FALSE(other->syncNow());
    SyncSettingsSource otherSource(other);
    EXPECT_TRUE(otherSource.showsItem(SyncSettingsSource::SetupKey));
    EXPECT_NE(otherSource.statusText(SyncSettingsSource::SetupKey).find("/somewhere/else"), std::string::npos);
    EXPECT_TRUE(calls().empty());
}

TEST_F(SyncControllerTest, SyncsAtStartAfterSavesOnceQuietAndOnTheInterval) {
    setUpAccount(world.root().string());
    auto sync = makeController();
    sync->start();
    ASSERT_TRUE(finishRun());
    ASSERT_EQ(calls(), std::vector<std::string>{storeArgs()});
    ASSERT_TRUE(sync->status());
    EXPECT_EQ(sync->status()->result, SyncRunStatus::Result::Ok);
    EXPECT_EQ(SyncSettingsSource::stateText(*sync).rfind("Synced ", 0), 0u) << SyncSettingsSource::stateText(*sync);

    // A burst of the planner's own saves: one sync, a few quiet seconds after the last.
    world.grantAccess();
    auto store = world.openStore();
    for (int i = 0; i < 3; ++i) {
        auto event = store::Event::eventWithEventStore(store);
        event->setTitle("Dentist " + std::to_string(i));
        event->setStartDate(berlin(2026, 12, 17, 9 + i));
        event->setEndDate(berlin(2026, 12, 17, 10 + i));
        event->setCalendar(store->defaultCalendarForNewEvents());
        ASSERT_TRUE(store->saveEvent(event, store::Span::ThisEvent));
        foundation::RunLoop::main().runUntilIdle(); // the announcement of the save
        advance(SyncController::SaveDelaySeconds - 1);
    }
    EXPECT_EQ(calls().size(), 1u) << "a sync started before the saves went quiet";
    advance(1.5);
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(calls().size(), 2u);

    // An outside change to the store is not a reason of ours to sync.
    world.addEvent("outside", "From another program", berlin(2026, 12, 18, 9), berlin(2026, 12, 18, 10));
    store->refresh();
    foundation::RunLoop::main().runUntilIdle();
    advance(SyncController::SaveDelaySeconds + 1);
    EXPECT_EQ(calls().size(), 2u);

    // The interval counts from the last run's end.
    advance(SyncController::DefaultIntervalMinutes * 60 - 10);
    EXPECT_EQ(calls().size(), 2u);
    advance(10);
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(calls().size(), 3u);

    // Off: no more runs however long the planner stays open; a new interval takes effect at once.
    auto screen = std::make_shared<settings::SettingsViewController>();
    screen->setValue(SyncController::IntervalKey, 0);
    advance(24 * 3600);
    EXPECT_EQ(calls().size(), 3u);
    screen->setValue(SyncController::IntervalKey, 5);
    advance(5 * 60);
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(calls().size(), 4u);
    for (const auto& call : calls())
        EXPECT_EQ(call, storeArgs());
}

TEST_F(SyncControllerTest, NeverTwoAtOnceAndWhatComesMeanwhileIsOneMoreRun) {
    setUpAccount(world.root().string());
    hold();
    auto sync = makeController();
    sync->start();
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return sync->status() && sync->status()->result == SyncRunStatus::Result::Running; }))
        << "the status file's running state was not followed";
    EXPECT_EQ(SyncSettingsSource::stateText(*sync), "Syncing…");
    EXPECT_FALSE(SyncSettingsSource(sync).isEnabled(SyncSettingsSource::SyncNowKey));

    // Sync Now, a save and the interval while it runs.
    EXPECT_TRUE(sync->syncNow());
    foundation::NotificationCenter::defaultCenter().post(store::EventStore::kSavedNotification);
    advance(SyncController::SaveDelaySeconds + 1);
    EXPECT_TRUE(sync->syncNow());
    for (int i = 0; i < 10; ++i)
        foundation::RunLoop::main().runOnce(0.02);
    EXPECT_EQ(calls().size(), 1u);

    release();
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 2 && !sync->isRunning(); }));
    for (int i = 0; i < 20; ++i)
        foundation::RunLoop::main().runOnce(0.02);
    EXPECT_EQ(calls(), (std::vector<std::string>{storeArgs(), storeArgs()})) << "no OVERLAP, and the waiting syncs fold";
}

TEST_F(SyncControllerTest, FailuresAreReportedInWords) {
    setUpAccount(world.root().string());
    struct Case {
        const char* name;
        const char* status; // what the run leaves, or nothing
        int code;
        const char* stderrText;
        const char* footerHas;
        const char* stateStarts;
    } cases[] = {
        {"the server is away",
         R"({"result":"failed","started":"2026-12-16T09:00:00Z","finished":"2026-12-16T09:00:03Z",
             "message":"Could not reach cal.example.com: connection refused","up":0,"down":0,
             "errors":[{"calendar":"work","message":"connection refused"}],"conflicts":[]})",
         1, "", "Could not reach cal.example.com: connection refused", "Failed "},
        {"a crash before any status", nullptr, 1, "Traceback ...\nRuntimeError: boom\n", "RuntimeError: boom",
         "Failed"},
        {"a status that is not one", "{\"result\": 12", 1, "", "not readable", "Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(fake / "result.json");
        fs::remove(fake / "stderr");
        if (c.status)
            result(c.status);
        if (c.stderrText[0])
            std::ofstream(fake / "stderr") << c.stderrText;
        exitCode(c.code);
        auto sync = makeController();
        sync->start();
        ASSERT_TRUE(finishRun());
        SyncSettingsSource source(sync);
        EXPECT_NE(source.footer().find(c.footerHas), std::string::npos) << source.footer();
        EXPECT_EQ(source.statusText(SyncSettingsSource::StateKey).rfind(c.stateStarts, 0), 0u)
            << source.statusText(SyncSettingsSource::StateKey);
        controller.reset();
    }

    // A program that is not there.
    qmtest::ScopedEnv missing("QM_SYNC_PROGRAM", (fake / "not-there").string());
    auto sync = makeController();
    sync->start();
    EXPECT_FALSE(sync->isRunning());
    EXPECT_NE(sync->problem().find("cannot start"), std::string::npos) << sync->problem();
    EXPECT_EQ(SyncSettingsSource::stateText(*sync).rfind("Failed", 0), 0u);
}

TEST_F(SyncControllerTest, AConflictIsAskedByTitleAndTheAnswerIsResolvedThenSynced) {
    setUpAccount(world.root().string());
    result(R"({"result":"conflicts","started":"2026-12-16T09:00:00Z","finished":"2026-12-16T09:00:05Z","message":"",
      "up":0,"down":0,"errors":[],"conflicts":[
        {"id":"c-1","calendar":"home","uid":"u1","title":"Board meeting","local_file":"/a","server_file":"/b"},
        {"id":"c-2","calendar":"home","uid":"u2","title":"","local_file":"/c","server_file":"/d"}]})");
    exitCode(2);
    auto sync = makeController();
    sync->start();
    ASSERT_TRUE(finishRun());
    ASSERT_EQ(asked, std::vector<std::string>{"Board meeting"}) << "one question at a time, the first first";
    SyncSettingsSource source(sync);
    EXPECT_TRUE(source.showsItem(SyncSettingsSource::ConflictsKey));
    EXPECT_EQ(source.statusText(SyncSettingsSource::StateKey), "Changed on both sides: 2");

    auto answer = pendingAnswer;
    answer(SyncController::Keep::Both);
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 3 && !sync->isRunning(); }));
    EXPECT_EQ(calls()[1], "resolve c-1 --keep both");
    EXPECT_EQ(calls()[2], storeArgs()) << "the choice goes to the server at once";
    // The second conflict is asked next; "later" puts every open one off until asked for.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "");
    answer = pendingAnswer;
    answer(std::nullopt);
    for (int i = 0; i < 10; ++i)
        foundation::RunLoop::main().runOnce(0.02);
    EXPECT_EQ(asked.size(), 2u);
    source.perform(SyncSettingsSource::ConflictsKey);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], "Board meeting") << "still listed by the status, so asked again";

    // The alert the planner shows names the event and offers the three versions and later.
    SyncConflict untitled{"c-2", "home", "u2", ""};
    std::optional<SyncController::Keep> chosen;
    auto alert = makeSyncConflictAlert(untitled, [&](auto keep) { chosen = keep; });
    EXPECT_NE(alert->message().find("Untitled event"), std::string::npos);
    std::vector<std::string> titles;
    for (const auto& action : alert->actions())
        titles.push_back(action->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Keep This Computer's", "Keep Server's", "Keep Both", "Decide Later"}));
    alert->actions()[1]->handler()(*alert->actions()[1]);
    EXPECT_EQ(chosen, SyncController::Keep::Server);
}

// Keep Both that cannot be written (a full disk) is not taken as done: the
// question comes back saying why, and a later answer that lands clears it.
TEST_F(SyncControllerTest, AnAnswerThatDoesNotLandIsAskedAgainSayingWhy) {
    setUpAccount(world.root().string());
    result(R"({"result":"conflicts","started":"2026-12-16T09:00:00Z","finished":"2026-12-16T09:00:05Z","message":"",
      "up":0,"down":0,"errors":[],"conflicts":[
        {"id":"c-1","calendar":"home","uid":"u1","title":"Board meeting","local_file":"/a","server_file":"/b"}]})");
    exitCode(2);
    auto sync = makeController();
    sync->start();
    ASSERT_TRUE(finishRun());
    ASSERT_EQ(asked, std::vector<std::string>{"Board meeting"});

    exitCode(1);
    std::ofstream(fake / "stderr") << "quillmark-sync: cannot create " << (world.root() / "home" / "n.ics").string()
                                   << ": " << std::strerror(ENOSPC) << "\n";
    pendingAnswer(SyncController::Keep::Both);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2 && !sync->isRunning(); }));
    EXPECT_EQ(asked[1], "Board meeting") << "a choice that did not land is asked again";
    const std::string why = sync->choiceFailure("c-1");
    EXPECT_EQ(why.rfind("The disk is full.", 0), 0u) << why;
    auto alert = makeSyncConflictAlert(sync->conflicts().at(0), [](auto) {}, why);
    EXPECT_EQ(alert->message().rfind("Your choice for “Board meeting” could not be saved. The disk is full.", 0), 0u)
        << alert->message();

    exitCode(0);
    fs::remove(fake / "stderr");
    pendingAnswer(SyncController::Keep::Both);
    ASSERT_TRUE(waitUntil([&] { return calls().size() >= 5 && !sync->isRunning(); }));
    EXPECT_EQ(sync->choiceFailure("c-1"), "");
}

TEST(SyncStateTest, OutsideFilesAreReadSafely) {
    qmtest::TempDir dir;
    auto file = [&](const std::string& text) {
        static int n = 0;
        fs::path path = dir.path() / ("f" + std::to_string(n++) + ".json");
        std::ofstream(path) << text;
        return path;
    };
    std::string problem;
    EXPECT_FALSE(syncstate::readStatus(dir.path() / "absent.json", problem));
    EXPECT_TRUE(problem.empty()) << "no status yet is no problem";
    // Broken or foreign status files give a one-line problem, never a crash.
    for (const char* text : {"", "{", "[]", R"({"result":"maybe"})", R"({"started":"x"})"}) {
        problem.clear();
        EXPECT_FALSE(syncstate::readStatus(file(text), problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
    // Odd values inside a good one: wrong types ignored, texts made one line and cut, conflicts without an id dropped.
    const std::string longTitle(5000, 'x');
    problem.clear();
    auto status = syncstate::readStatus(file(R"({"result":"conflicts","started":"2026-12-16T09:00:00Z","finished":"soon",
        "up":-4,"down":"many","message":"line one\nline two","conflicts":[{"title":"no id"},
        {"id":"k","title":"Lunch\nwith Bob )" + longTitle + R"("}, 7]})"), problem);
    ASSERT_TRUE(status) << problem;
    EXPECT_EQ(status->started, foundation::Date::fromSecondsSince1970(1797411600));
    EXPECT_FALSE(status->finished);
    EXPECT_EQ(status->up, 0);
    EXPECT_EQ(status->down, 0);
    EXPECT_EQ(status->message, "line one line two");
    ASSERT_EQ(status->conflicts.size(), 1u);
    EXPECT_EQ(status->conflicts[0].title.rfind("Lunch with Bob x", 0), 0u);
    EXPECT_LT(status->conflicts[0].title.size(), 300u);

    EXPECT_FALSE(syncstate::readAccount(file(R"({"user":"alice"})"), problem)) << "an account names its server";
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(SyncSettingsSource::accountText({"https://bob:secret@dav.example.org/cal/", "bob", "/s"}),
              "bob on dav.example.org")
        << "no password on screen";
    EXPECT_EQ(SyncSettingsSource::accountText({"https://dav.example.org:8443/", "", "/s"}), "dav.example.org:8443");
}

namespace {

// A form with something typed, as far as the question is concerned.
class OpenEditor : public ui::ViewController, public ui::EditingController {
public:
    bool isModified() const override { return false; }
    void discardChanges() override { dismissViewControllerAnimated(false); }
    bool saveChanges() override { return true; }
};

} // namespace

TEST(SyncConflictQuestion, WaitsUntilNoEditorIsOpen) {
    auto& loop = foundation::RunLoop::main();
    const bool wasManual = loop.manualTime();
    loop.setManualTime(true);
    auto& app = ui::Application::sharedApplication();
    app.reset();
    auto root = std::make_shared<ui::ViewController>();
    auto window = std::make_shared<ui::AppWindow>(ui::Size{1024, 768}, 1.0);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    app.setKeyWindow(window);
    auto editor = std::make_shared<OpenEditor>();
    auto editorNav = ui::NavigationController::initWithRootViewController(editor);
    ASSERT_TRUE(root->presentViewController(editorNav, false));

    std::optional<SyncController::Keep> chosen;
    EXPECT_TRUE(presentSyncConflictAlert({"c-1", "home", "u1", "Board meeting"}, [&](auto keep) { chosen = keep; }));
    loop.runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), editorNav) << "not over the open editor";
    EXPECT_FALSE(editorNav->presentedViewController());

    editor->discardChanges();
    for (int i = 0; i < 4; ++i) {
        loop.advance(0.5);
        loop.runUntilIdle();
    }
    auto question = std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController());
    ASSERT_TRUE(question) << "asked once the editor closed";
    EXPECT_NE(question->message().find("Board meeting"), std::string::npos);
    question->chooseAction(question->actions()[0]);
    EXPECT_EQ(chosen, SyncController::Keep::Local);
    app.reset();
    loop.setManualTime(wasManual);
}
