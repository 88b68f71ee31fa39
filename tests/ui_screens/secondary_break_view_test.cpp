// The break on an additional display as the user sees it: SecondaryBreakView rendered by Qt
// Quick on the X server over a SecondaryBreakApp whose host (a loopback pair on virtual time)
// sends the break with the main window's colours, light and dark; real clicks.

#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "core/theme/material/color_scheme.h"
#include "presentation/screens/secondary_break_app.h"
#include "presentation/theme/app_theme.h"
#include "view_harness.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using channels::Value;
using channels::ValueMap;
namespace names = channels::names::secondaryBreak;

namespace {

// The colours the main window sends: its theme in force over an accent colour.
ValueMap themeOf(bool dark) {
    // The main window's palette built from one fixed accent seed, dark or light, as the host would
    // send it.
    const ThemePalette palette =
        dark ? ThemePalette::dark(schemeFromSeed(0xFF1E88E5, Brightness::dark), true)
             : ThemePalette::light(schemeFromSeed(0xFF1E88E5, Brightness::light));
    // Each colour goes across as its packed ARGB value from rgba(), widened to a 64-bit integer.
    const auto color = [](const QColor& c) { return Value(std::int64_t(c.rgba())); };
    // The palette's background is sent under the key "surface"; the first test reads it back from
    // there.
    return ValueMap{
        {Value("isDark"), Value(dark)},
        {Value("primary"), color(palette.primary)},
        {Value("onPrimary"), color(palette.onPrimary)},
        {Value("surface"), color(palette.background)},
        {Value("onSurface"), color(palette.onSurface)},
        {Value("onSurfaceVariant"), color(palette.onSurfaceVariant)},
        {Value("outline"), color(palette.outline)},
        {Value("outlineVariant"), color(palette.outlineVariant)},
    };
}

class SecondaryBreakViewTest : public ::testing::Test {
protected:
    // The loopback pair posts every delivery onto the virtual clock, so no message crosses until
    // clock.runPending or clock.advance runs it.
    SecondaryBreakViewTest()
        : pair([this](std::function<void()> task) { clock.post(std::move(task)); }),
          host(pair.host(), std::string(names::kChannel)) {
        // Records each call; the ready call is answered with the stored presentation, or with a
        // null Value when none is set, and every other method with false, which the skip test
        // treats as a refusal.
        host.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                calls.push_back(call);
                if (call.method == names::kReady)
                    reply.success(ready ? Value(*ready) : Value());
                else
                    reply.success(Value(false));
            });
    }
    // The view, which was given the app, goes before the app; then the handler, which captures
    // this, is replaced by an empty one.
    ~SecondaryBreakViewTest() override {
        if (view) {
            EXPECT_TRUE(view->warnings().empty()) << view->warnings().front();
        }
        view.reset();
        app.reset();
        host.setMethodCallHandler({});
    }

    // The break ends secondsLeft after the virtual now: 30 gives now plus 30000 ms. With used at 1
    // and two skips allowed, the note reads 1 of 2.
    ValueMap presentation(std::int64_t secondsLeft, bool dark, std::int64_t used = 1,
                          bool limit = false) {
        return ValueMap{
            {Value("endsAtMilliseconds"),
             Value(toEpochMilliseconds(clock.now()) + secondsLeft * 1000)},
            {Value("postponeMinutes"), Value(std::int64_t(5))},
            {Value("maxConsecutiveSkips"), Value(std::int64_t(2))},
            {Value("consecutiveSkipsOrPostpones"), Value(used)},
            {Value("strictMode"), Value(false)},
            {Value("skipLimitReached"), Value(limit)},
            {Value("theme"), Value(themeOf(dark))},
        };
    }

    // ready must be set before start, because the app's ready call is answered from it once
    // runPending delivers that call.
    void show(std::optional<ValueMap> answer, QSize size = {1280, 1024}) {
        ready = std::move(answer);
        app = std::make_unique<SecondaryBreakApp>(pair.module(), clock, clock);
        view = std::make_unique<ViewHarness>(size);
        view->load(QStringLiteral("SecondaryBreakView.qml"),
                   {{QStringLiteral("app"), QVariant::fromValue(app.get())}});
        app->start();
        clock.runPending();
        view->settle();
    }

    QString textOf(const char* name) {
        QQuickItem* found = view->item(QString::fromLatin1(name));
        return found ? found->property("text").toString() : QString();
    }

    VirtualClock clock;
    channels::LoopbackMessengerPair pair;
    channels::MethodChannel host;
    std::optional<ValueMap> ready;
    std::vector<channels::MethodCall> calls;
    std::unique_ptr<SecondaryBreakApp> app;
    std::unique_ptr<ViewHarness> view;
};

// Each pass builds a new app and view and clears calls, so the dark pass starts as fresh as the
// light one.
TEST_F(SecondaryBreakViewTest, LooksLikeTheMainBreakInTheHostsColoursLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        show(presentation(30, dark));
        const ValueMap theme = themeOf(dark);
        const QColor background =
            QColor::fromRgba(QRgb(theme.at(Value("surface")).asInteger().value()));
        const QColor primary =
            QColor::fromRgba(QRgb(theme.at(Value("primary")).asInteger().value()));
        EXPECT_EQ(view->theme().isDark(), dark);
        EXPECT_EQ(textOf("desktop-break-headline"), "Give your eyes a moment");
        EXPECT_EQ(textOf("desktop-break-countdown"), "30");
        EXPECT_EQ(textOf("desktop-break-postpone"), "Postpone 5 min");
        EXPECT_EQ(textOf("desktop-break-note"), "1 of 2 consecutive skips or postponements used");
        EXPECT_EQ(view->item("desktop-break-countdown")->property("color").value<QColor>(), primary);

        const QImage shot =
            view->screenshot(dark ? "secondary-break-dark" : "secondary-break-light");
        EXPECT_TRUE(similar(shot.pixelColor(4, 4), background)) << "the host's page colour";
        EXPECT_TRUE(similar(shot.pixelColor(shot.width() - 4, shot.height() - 4), background));

        // It counts down with the clock and stays at 0 without resolving.
        clock.advance(std::chrono::seconds(29));
        EXPECT_EQ(textOf("desktop-break-countdown"), "1");
        clock.advance(std::chrono::seconds(5));
        EXPECT_EQ(textOf("desktop-break-countdown"), "0");
        EXPECT_EQ(calls.size(), 1u) << "only ready";
        view.reset();
        app.reset();
        calls.clear();
    }
}

TEST_F(SecondaryBreakViewTest, EmptyWithoutABreakAndTheLimitAsSent) {
    // With a null answer to ready the app has no break, so the content stays hidden.
    show(std::nullopt);
    EXPECT_FALSE(view->item("desktop-break-content")->isVisible()) << "no break: an empty page";
    view->screenshot("secondary-break-waiting");

    // The flag as received: the limit note and no buttons, with 0 used.
    std::optional<channels::MethodResult> answer;
    // A dark break pushed by the host with 0 used and the limit flag set; the reply is checked to
    // have come back as a success.
    host.invokeMethod(std::string(names::kBreakStateChanged),
                      Value(presentation(20, true, 0, true)),
                      [&answer](channels::MethodResult result) { answer = std::move(result); });
    clock.runPending();
    view->settle();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isSuccess());
    EXPECT_TRUE(view->item("desktop-break-content")->isVisible());
    EXPECT_FALSE(view->item("desktop-break-actions")->isVisible());
    EXPECT_EQ(textOf("desktop-break-note"), "Skip limit reached. Complete this break to reset it.");
    view->screenshot("secondary-break-limit-dark");
}

// calls[0] is ready; the click sends resolveBreak with "skip" as calls[1], and the host's false
// answer re-enables the button.
TEST_F(SecondaryBreakViewTest, ClickingSkipAsksTheHostAndARefusalBringsTheButtonsBack) {
    show(presentation(30, false));
    QQuickItem* skip = view->item("desktop-break-skip");
    ASSERT_NE(skip, nullptr);
    view->click(skip);
    EXPECT_FALSE(skip->isEnabled()) << "disabled while the host decides";
    clock.runPending();
    view->settle();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.at(1).method, "resolveBreak");
    EXPECT_EQ(calls.at(1).argument, Value("skip"));
    EXPECT_TRUE(skip->isEnabled()) << "refused: enabled again";
}

} // namespace
