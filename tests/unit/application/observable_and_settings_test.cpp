/*
 * Tests Observable and DesktopBehaviorSettings::copyWith. Observable::set notifies listeners
 * synchronously, in subscription order, and only when the value changes. A listener may set the
 * value or cancel a subscription during a notification. A subscription stops when cancelled or
 * destroyed. copyWith returns a copy of the settings in which only the fields given in Changes
 * differ.
 */
#include "application/desktop_behavior_settings.h"
#include "core/async/observable.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace lumivo;

namespace {

TEST(ObservableTest, ChangesReachListenersAtOnceInSubscriptionOrder) {
    Observable<int> value(1);
    std::vector<std::string> heard;
    auto a = value.listen([&](const int& v) { heard.push_back("a" + std::to_string(v)); });
    auto b = value.listen([&](const int& v) { heard.push_back("b" + std::to_string(v)); });

    value.set(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"a2", "b2"}));
    EXPECT_EQ(value.value(), 2);

    // Setting an equal value sends no notification.
    value.set(2); // no change, no news
    EXPECT_EQ(heard.size(), 2u);

    a.cancel();
    value.set(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a2", "b2", "b3"}));
}

TEST(ObservableTest, ListenersMayCancelOrSetDuringANotification) {
    Observable<std::optional<int>> value;
    std::vector<std::optional<int>> heardByLast;
    Subscription last;
    // The first listener sets the value while a notification is in progress, and may cancel the
    // last listener before its turn comes.
    auto first = value.listen([&](const std::optional<int>& v) {
        if (v == 1)
            value.set(2); // a listener that corrects the value
        if (v == 3)
            last.cancel();
    });
    last = value.listen([&](const std::optional<int>& v) { heardByLast.push_back(v); });

    // Trace: set(1) reaches the first listener, which sets 2. The nested round delivers 2 to both
    // listeners. The outer round then resumes and gives the last listener the current value, 2,
    // not the stale 1.
    value.set(1);
    // The last listener hears the correction, then the original notification sees the
    // newest value too: it never reports a value that is no longer current.
    EXPECT_EQ(heardByLast, (std::vector<std::optional<int>>{2, 2}));
    EXPECT_EQ(value.value(), 2);

    // The first listener cancels the last listener during this round, before its turn, so the last
    // one hears nothing.
    value.set(3);
    EXPECT_EQ(heardByLast.size(), 2u) << "cancelled during the notification";
}

TEST(ObservableTest, ADroppedSubscriptionStopsListening) {
    Observable<int> value;
    int calls = 0;
    {
        // Destroying the subscription at the end of this scope ends the listening, just as cancel
        // would.
        auto subscription = value.listen([&](const int&) { ++calls; });
        value.set(1);
    }
    value.set(2);
    EXPECT_EQ(calls, 1);
}

TEST(DesktopBehaviorSettingsTest, CopyWithChangesOnlyTheGivenFields) {
    DesktopBehaviorSettings base;
    base.launchAtLogin = true;
    base.launchAtLoginAvailable = false;
    base.openWindowAtLaunch = true;
    base.showTrayCountdown = false;
    base.showAcrossWorkspaces = false;
    base.updatingLaunchAtLogin = true;

    using Field = bool DesktopBehaviorSettings::*;
    struct Case {
        const char* name;
        DesktopBehaviorSettings::Changes changes;
        Field changed;
    };
    const Case cases[] = {
        {"launchAtLogin", {.launchAtLogin = false}, &DesktopBehaviorSettings::launchAtLogin},
        {"openWindowAtLaunch",
         {.openWindowAtLaunch = false},
         &DesktopBehaviorSettings::openWindowAtLaunch},
        {"showAcrossWorkspaces",
         {.showAcrossWorkspaces = true},
         &DesktopBehaviorSettings::showAcrossWorkspaces},
        {"showTrayCountdown",
         {.showTrayCountdown = true},
         &DesktopBehaviorSettings::showTrayCountdown},
        {"updatingLaunchAtLogin",
         {.updatingLaunchAtLogin = false},
         &DesktopBehaviorSettings::updatingLaunchAtLogin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopBehaviorSettings copy = base.copyWith(c.changes);
        DesktopBehaviorSettings expected = base;
        // The pointer-to-member picks which single field the expected copy differs in.
        expected.*c.changed = !(base.*c.changed);
        EXPECT_EQ(copy, expected);
    }
    EXPECT_EQ(base.copyWith({}), base);
    // Changing launchAtLogin leaves launchAtLoginAvailable at its base value of false.
    EXPECT_FALSE(base.copyWith({.launchAtLogin = true}).launchAtLoginAvailable);
}

} // namespace
