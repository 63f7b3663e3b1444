/*
 * Drives an AppDelegate through activation, URL opening, launch and menu building, and checks what
 * each leaves in shared state: stored defaults, posted notifications, the new-item flag and the
 * page control's appearance. The fixture subscribes to three notifications and registers a
 * counting rating class before a test runs, then resets the process-wide parts afterwards, because
 * singletons outlive a test. The activation tests record an authorization answer before they
 * activate, as the outcome can depend on it.
 */
#include "app/shell/AppDelegate.h"
#include "app/shell/OpenProgramWithOptions.h"

#include "../../platform/foundation/TestSupport.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"
#include "platform/ui/controllers/PageControl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the configuration home is already in place when
    // the authorization is reloaded.
    void SetUp() override {
        store::Authorization::reload();
        for (const char* name : {QMK_CLOSE_ALL_EVENT, QMK_NEW_ITEM_EVENT, QMK_TODAY_EVENT})
            tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const foundation::Notification& n) {
                    // The flag is read at the moment of delivery, so a trailing "+" proves it was
                    // set before the notification arrived, not merely by the end of the call.
                    posted.push_back(n.name + (OpenProgramWithOptions::sharedInstance().addEventWindow() ? "+" : ""));
                }));
        // The stub's lambda captures this fixture, so the registration must not outlast it;
        // TearDown removes it.
        foundation::ClassRegistry::registerClass("SKStoreReviewController",
                                                 {{"requestReview", [this] { ++reviews; }}});
        OpenProgramWithOptions::sharedInstance().setAddEventWindow(false);
    }
    void TearDown() override {
        foundation::ClassRegistry::unregisterClass("SKStoreReviewController");
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::reload();
        OpenProgramWithOptions::sharedInstance().setAddEventWindow(false);
    }

    // Declared first, so it is constructed before the delegate and destroyed after it.
    qmtest::ScopedConfigHome config;
    AppDelegate delegate;
    // Holding the tokens keeps the observers subscribed; a test clears them to act as if nobody
    // listens.
    std::vector<foundation::ObserverToken> tokens;
    std::vector<std::string> posted;
    int reviews = 0;
};

TEST_F(AppDelegateTest, EveryTwentiethActivationAsksForARating) {
    store::Authorization::record(false);
    auto& app = ui::Application::sharedApplication();
    std::vector<int> requestedAt;
    // 41 activations cross the interval twice and go one past it, so a request at 1, 21 or 41
    // would show up in the list too.
    for (int activation = 1; activation <= 41; ++activation) {
        int before = reviews;
        delegate.applicationDidBecomeActive(app);
        if (reviews != before)
            requestedAt.push_back(activation);
    }
    EXPECT_EQ(requestedAt, (std::vector<int>{20, 40}));
    // Activations that ask for a rating are counted like the others.
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().integerForKey("launch_count"), 41);
}

TEST_F(AppDelegateTest, TheActivationCountStopsAtTheLargestNumber) {
    store::Authorization::record(false);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    // The first activation brings the count to the largest value and the other two must leave it
    // there. A plain increment would be signed overflow, which is undefined in C++.
    defaults.setInteger(largest - 1, "launch_count");
    for (int activation = 0; activation < 3; ++activation)
        delegate.applicationDidBecomeActive(ui::Application::sharedApplication());
    EXPECT_EQ(defaults.integerForKey("launch_count"), largest);
}

TEST_F(AppDelegateTest, NoRatingServiceOrOneThatDoesNotAnswerIsQuietlySkipped) {
    store::Authorization::record(false);
    // With 19 stored, the next activation is the twentieth, one that asks for a rating.
    foundation::UserDefaults::standardUserDefaults().setInteger(19, "launch_count");
    // The class can now be found but has no requestReview, so the lookup of the method is what
    // comes up empty.
    foundation::ClassRegistry::registerClass("SKStoreReviewController", {{"somethingElse", [] {}}});
    delegate.applicationDidBecomeActive(ui::Application::sharedApplication());
    foundation::ClassRegistry::unregisterClass("SKStoreReviewController");
    delegate.applicationDidBecomeActive(ui::Application::sharedApplication());
    // Two activations after 19 give 21: a rating request that goes nowhere must not stop the
    // counting.
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().integerForKey("launch_count"), 21);
}

TEST_F(AppDelegateTest, ActivationRepairsAnEmptySelectionOnlyWithAccess) {
    qmtest::TempDir dir;
    auto root = dir.path() / "calendars";
    std::filesystem::create_directories(root / "home");
    // The temporary stream closes at the end of this statement, so the name is on disk before a
    // store is created over the directory.
    std::ofstream(root / "home" / "displayname") << "Home";
    foundation::UserDefaults suite(QM_APP_GROUP_SUITE);
    // Stores an empty list, the state that activation may repair.
    suite.setStringArray({}, "selected_calendars");

    store::Authorization::record(false);
    EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
    delegate.applicationDidBecomeActive(ui::Application::sharedApplication());
    suite.synchronize();
    // Without access the selection stays empty, although a calendar exists on disk.
    EXPECT_EQ(suite.stringArrayForKey("selected_calendars"), std::vector<std::string>{});

    store::Authorization::record(true);
    // A new store is installed after the answer changes, so the second half doesn't run on the one
    // created while access was denied.
    EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
    delegate.applicationDidBecomeActive(ui::Application::sharedApplication());
    suite.synchronize();
    // The repaired selection holds the directory name "home", not the display name "Home".
    EXPECT_EQ(suite.stringArrayForKey("selected_calendars"), std::vector<std::string>{"home"});
}

TEST_F(AppDelegateTest, UrlSchemesBecomeCloseAllThenTheirRequest) {
    struct Case {
        const char* url;
        std::vector<std::string> expected;
    };
    // Schemes match in any letter case but only as a whole: "quillmarknews" is not taken for
    // "quillmarknew". In the new-item rows the close-all entry has no "+" and the next one has, so
    // the flag must be set between the two notifications.
    const Case cases[] = {
        {"QuillmarkNew://", {"QMK_CLOSE_ALL_EVENT", "QMK_NEW_ITEM_EVENT+"}},
        {"QuillmarkNew://anything/else?x=1", {"QMK_CLOSE_ALL_EVENT", "QMK_NEW_ITEM_EVENT+"}},
        {"QuillmarkToday://", {"QMK_CLOSE_ALL_EVENT", "QMK_TODAY_EVENT"}},
        {"quillmarknew://", {"QMK_CLOSE_ALL_EVENT", "QMK_NEW_ITEM_EVENT+"}},
        {"QUILLMARKTODAY://", {"QMK_CLOSE_ALL_EVENT", "QMK_TODAY_EVENT"}},
        {"quillmarknews://", {}},
        {"https://example.org", {}},
        {"not a url", {}},
        {"", {}},
    };
    auto& app = ui::Application::sharedApplication();
    for (const auto& c : cases) {
        posted.clear();
        // The flag stays set after a new-item URL; left alone, it would add a "+" to the today row
        // that follows.
        OpenProgramWithOptions::sharedInstance().setAddEventWindow(false);
        // Unknown schemes and even an empty string are reported as handled; they just post
        // nothing.
        EXPECT_TRUE(delegate.openURL(app, c.url, {})) << c.url;
        EXPECT_EQ(posted, c.expected) << c.url;
    }
}

TEST_F(AppDelegateTest, AnEventUrlNamesItsEventDayAndOccurrence) {
    struct Case {
        const char* url;
        std::optional<std::string> identifier;
        double start, occurrence;
    };
    // The identifier is percent-decoded, so "work%2Fa%20b.ics" becomes "work/a b.ics". A missing
    // identifier, or a start that is missing or not a number, rejects the whole request.
    const Case cases[] = {
        {"QuillmarkEvent://work%2Fa%20b.ics?start=1800000000&occurrence=1799990000", "work/a b.ics", 1800000000,
         1799990000},
        {"QuillmarkEvent://abc?start=1800000000", "abc", 1800000000, 1800000000}, // a single event: its start
        {"QuillmarkEvent://abc?occurrence=5", std::nullopt, 0, 0},                // no day to show
        {"QuillmarkEvent://abc?start=soon", std::nullopt, 0, 0},
        {"QuillmarkEvent://?start=1", std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = AppDelegate::showEventRequestFromURL(c.url);
        // Must stop the test on a mismatch, because the checks below dereference both optionals
        // after testing only r.
        ASSERT_EQ(r.has_value(), c.identifier.has_value());
        posted.clear();
        // Unlike the other schemes, an event URL that yields no request makes openURL return
        // false.
        EXPECT_EQ(delegate.openURL(ui::Application::sharedApplication(), c.url, {}), r.has_value());
        if (!r) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        EXPECT_EQ(r->identifier, *c.identifier);
        EXPECT_EQ(r->start.timeIntervalSince1970(), c.start);
        EXPECT_EQ(r->occurrence.timeIntervalSince1970(), c.occurrence);
    }
}

// A notification posted before any observer exists is lost, so the flag has to carry the request
// until something reads it.
TEST_F(AppDelegateTest, NewItemFlagOutlivesTheNotificationForAColdStart) {
    tokens.clear(); // nobody observes yet
    delegate.openURL(ui::Application::sharedApplication(), "QuillmarkNew://", {});
    EXPECT_TRUE(OpenProgramWithOptions::sharedInstance().addEventWindow());
}

TEST_F(AppDelegateTest, LaunchSetsThePageIndicatorLookByVersion) {
    {
        // The inner scope ends this platform override before the next one begins, so the two never
        // nest.
        foundation::ScopedPlatform old(foundation::DeviceIdiom::Phone, 12);
        EXPECT_TRUE(delegate.didFinishLaunchingWithOptions(ui::Application::sharedApplication(), {}));
        EXPECT_EQ(ui::PageControl::appearance().currentPageIndicatorTintColor, foundation::Color::black());
        EXPECT_EQ(ui::PageControl::appearance().backgroundColor, foundation::Color::white());
    }
    foundation::ScopedPlatform modern(foundation::DeviceIdiom::Tablet, 17);
    // The appearance object is shared, so this launch must overwrite the colours set by the
    // previous one.
    delegate.didFinishLaunchingWithOptions(ui::Application::sharedApplication(), {});
    EXPECT_EQ(ui::PageControl::appearance().pageIndicatorTintColor, foundation::Color::lightGrey());
    EXPECT_EQ(ui::PageControl::appearance().currentPageIndicatorTintColor, foundation::Color::label());
    EXPECT_EQ(ui::PageControl::appearance().backgroundColor, foundation::Color::systemBackground());
}

TEST_F(AppDelegateTest, SystemMenusAreTrimmed) {
    ui::MenuBuilder builder;
    delegate.buildMenuWithBuilder(builder);
    // Comparing the whole list catches a menu that is missing, left over or out of order.
    EXPECT_EQ(builder.menus(), (std::vector<std::string>{"Application", "Edit", "View", "Window"}));
}

} // namespace
