/*
 * Runs small scenarios against the notification center, the clock and the colour type and compares
 * the results with known values. Center handlers write into local variables that are read straight
 * after post returns, so delivery has to finish inside that call. A registration lasts as long as
 * its ObserverToken, which makes the order of declaring and resetting tokens part of each
 * scenario. The clock and appearance tests change settings that other code reads, and undo them
 * through a scope object or Clock::reset.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::ObserverToken;

namespace {

TEST(NotificationCenter, DeliversByNameAndSenderAndStopsWhenTheTokenDies) {
    auto center = NotificationCenter::create();
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    // Held in an optional so the test can destroy the token itself, not merely reset it.
    std::optional<ObserverToken> any =
        center->addObserver("A", nullptr, [&](const Notification& n) { seen.push_back("any:" + n.name); });
    ObserverToken fromSender =
        center->addObserver("A", &sender, [&](const Notification&) { seen.push_back("sender"); });
    ObserverToken all = center->addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });

    // The sender differs from the registered one, so just "any:A" and "all:A" result; the next
    // post adds "sender" between them, in registration order.
    center->post("A", &other);
    center->post("A", &sender);
    center->post("B");
    EXPECT_EQ(seen, (std::vector<std::string>{"any:A", "all:A", "any:A", "sender", "all:A", "all:B"}));

    seen.clear();
    any.reset();
    center->post("A");
    EXPECT_EQ(seen, (std::vector<std::string>{"all:A"}));
    EXPECT_EQ(center->observerCount(), 2u);
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalledAfterwards) {
    auto center = NotificationCenter::create();
    int secondCalls = 0;
    // Declared ahead of the first handler, which captures it by reference and runs before the
    // second observer.
    ObserverToken second;
    ObserverToken first = center->addObserver("X", nullptr, [&](const Notification&) { second.reset(); });
    second = center->addObserver("X", nullptr, [&](const Notification&) { ++secondCalls; });
    center->post("X");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndPostAgainInsideItsHandler) {
    auto center = NotificationCenter::create();
    int calls = 0;
    ObserverToken self;
    self = center->addObserver("X", nullptr, [&](const Notification&) {
        ++calls;
        // The reset has to precede the nested post: with the registration still alive, the handler
        // would call itself without end.
        self.reset();
        center->post("X");
    });
    center->post("X");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, TokenOutlivingItsCenterIsHarmless) {
    ObserverToken token;
    {
        auto center = NotificationCenter::create();
        token = center->addObserver("X", nullptr, [](const Notification&) {});
    }
    token.reset();
    EXPECT_FALSE(token);
}

TEST(NotificationCenter, UserInfoCarriesTheChangedKey) {
    auto center = NotificationCenter::create();
    std::string key;
    auto token = center->addObserver("changed", nullptr,
                                     [&](const Notification& n) { key = std::any_cast<std::string>(n.userInfo); });
    // Wrapped in std::string because any_cast needs the exact stored type; a bare literal would be
    // held as const char* and the cast would throw.
    center->post("changed", nullptr, std::string("pref_theme"));
    EXPECT_EQ(key, "pref_theme");
}

TEST(Clock, FixedAndRunningClocks) {
    using foundation::Clock;
    using foundation::Date;
    auto day = Date::fromSecondsSince1970(1772668800); // 2026-03-05T00:00Z
    {
        foundation::ScopedFixedClock fixed(day);
        EXPECT_EQ(Date::now(), day);
    }
    Clock::startAt(day);
    double drift = Date::now().timeIntervalSinceDate(day);
    EXPECT_GE(drift, 0);
    EXPECT_LT(drift, 5);
    Clock::reset();
    // Real time is back: 1e6 seconds is about 11.6 days, far beyond the drift allowed above.
    EXPECT_GT(Date::now().timeIntervalSinceDate(day), 1e6);
}

TEST(Color, ChannelValuesAreScaledButNotClamped) {
    auto c = foundation::Color::fromRGBA(255, 59, 48, 1).resolved();
    EXPECT_DOUBLE_EQ(c.r, 1.0);
    EXPECT_DOUBLE_EQ(c.g, 59 / 255.0);
    EXPECT_DOUBLE_EQ(c.b, 48 / 255.0);
    // Blue 272 / 255 is about 1.0667, so values above 1 survive.
    EXPECT_NEAR(foundation::Color::fromRGBA(83, 200, 272, 0.35).resolved().b, 1.0667, 1e-4);
}

TEST(Color, AppearanceColoursResolvePerAppearance) {
    using foundation::Appearance;
    auto label = foundation::Color::label();
    EXPECT_TRUE(label.isDynamic());
    EXPECT_EQ(label.resolved(Appearance::Light), (foundation::RGBA{0, 0, 0, 1}));
    EXPECT_EQ(label.resolved(Appearance::Dark), (foundation::RGBA{1, 1, 1, 1}));
    // From here a call to resolved without an argument follows the dark appearance set for this
    // scope.
    foundation::ScopedPlatform dark(foundation::DeviceIdiom::Phone, 17, Appearance::Dark);
    EXPECT_EQ(label.resolved(), (foundation::RGBA{1, 1, 1, 1}));
    EXPECT_TRUE(foundation::Color::clear().isClear());
}

} // namespace
