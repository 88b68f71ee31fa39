// The accent colour and colour scheme read from the desktop portal: a fake portal on a private
// session bus (fakes/fake_desktop.py), read through the real bus daemon.

#include "desktop_fakes.h"
#include "engine/platform/linux/portal_accent_color_reader.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace lumivo {
namespace {

using testing::FakeService;
using testing::waitUntil;
using ColorScheme = PortalAccentColorReader::ColorScheme;

// The object path on which the fake portal takes its SetSetting and RemoveSetting control calls.
const QString kPortalPath = "/org/freedesktop/portal/desktop";

// Holds a task's value for the test. It is shared with the coroutine, so it lives until both are
// done with it.
template <typename T> struct Result {
    bool done = false;
    T value{};
};

// Awaits the task, stores its value, then sets done, which the test polls while the event loop
// runs.
template <typename T> QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Result<T>> out) {
    out->value = co_await std::move(task);
    out->done = true;
}

// Runs the event loop until the task ends; fails the test when it does not within 10 s.
template <typename T> T finish(QCoro::Task<T> task) {
    auto out = std::make_shared<Result<T>>();
    [[maybe_unused]] auto running = collect(std::move(task), out);
    // On a timeout, finish returns T's default value; for the optional results here, that is
    // nothing.
    EXPECT_TRUE(waitUntil([&] { return out->done; }, std::chrono::seconds(10)));
    return out->value;
}

std::optional<std::uint32_t> accentOf(PortalAccentColorReader& reader) {
    return finish(reader.getAccentColor());
}

std::optional<ColorScheme> colorSchemeOf(PortalAccentColorReader& reader) {
    return finish(reader.colorScheme());
}

std::optional<bool> prefersDarkOf(PortalAccentColorReader& reader) {
    return finish(reader.prefersDark());
}

// Collects Qt's messages while it exists: the reader must stay silent.
class Messages {
public:
    // Installs the collector and keeps the previous handler, which the destructor puts back.
    Messages() { _previous = qInstallMessageHandler(&Messages::handle); }
    ~Messages() { qInstallMessageHandler(_previous); }
    // A function-local static, because the handler is a plain function with no instance to reach.
    // Nothing clears it, so lines gathered stay for later tests.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> collected;
        return collected;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        lines().push_back(text.toStdString());
    }
    QtMessageHandler _previous = nullptr;
};

TEST(PortalAccentColor, ReadsTheAppearanceSettingsOfThePortal) {
    struct Case {
        const char* what;
        QStringList portal;
        std::optional<std::uint32_t> accent;
        std::optional<ColorScheme> scheme;
    };
    // Components are fractions from 0 to 1, scaled to 255 and rounded, with alpha 0xFF. For
    // example, 0.2, 0.4 and 0.6 give 51, 102 and 153, that is 0xFF336699; 0.5 gives 127.5, rounded
    // to 0x80. Scheme 1 is dark, 2 is light, and 0 or any other number is no preference.
    const std::vector<Case> cases = {
        {"accent and dark",
         {"--accent-color", "0.2", "0.4", "0.6", "--color-scheme", "1"},
         0xFF336699,
         ColorScheme::dark},
        {"pure red, light",
         {"--accent-color", "1", "0", "0", "--color-scheme", "2"},
         0xFFFF0000,
         ColorScheme::light},
        {"black, no preference",
         {"--accent-color", "0", "0", "0", "--color-scheme", "0"},
         0xFF000000,
         ColorScheme::noPreference},
        {"rounded to the nearest step",
         {"--accent-color", "0.5", "0.999", "0.001"},
         0xFF80FF00,
         std::nullopt},
        {"an unknown scheme is no preference",
         {"--color-scheme", "7"},
         std::nullopt,
         ColorScheme::noPreference},
        {"above 1 is no colour", {"--accent-color", "1.5", "0", "0"}, std::nullopt, std::nullopt},
        {"below 0 is no colour",
         {"--accent-color", "0.5", "-0.1", "0.5"},
         std::nullopt,
         std::nullopt},
        {"neither setting", {}, std::nullopt, std::nullopt},
        {"a portal with Read only",
         {"--no-read-one", "--accent-color", "0.2", "0.4", "0.6", "--color-scheme", "1"},
         0xFF336699,
         ColorScheme::dark},
        {"a portal with Read only and no settings", {"--no-read-one"}, std::nullopt, std::nullopt},
    };
    // Each case starts its own fake portal and a fresh reader, so no value carries over from the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeService portal = FakeService::portal(c.portal);
        ASSERT_TRUE(portal.start());
        PortalAccentColorReader reader;
        EXPECT_EQ(accentOf(reader), c.accent);
        EXPECT_EQ(colorSchemeOf(reader), c.scheme);
        // prefersDark follows the scheme: dark gives true, light gives false, and no preference or
        // no scheme gives nothing.
        const std::optional<bool> dark = c.scheme && *c.scheme != ColorScheme::noPreference
                                             ? std::optional<bool>(*c.scheme == ColorScheme::dark)
                                             : std::nullopt;
        EXPECT_EQ(prefersDarkOf(reader), dark);
    }
}

TEST(PortalAccentColor, NoPortalIsNoColourAndNoMessage) {
    Messages messages;
    PortalAccentColorReader reader;
    EXPECT_EQ(accentOf(reader), std::nullopt);
    EXPECT_EQ(colorSchemeOf(reader), std::nullopt);

    // A connection under a name that was never opened is not connected; reading through it must
    // still give nothing.
    PortalAccentColorReader disconnected(QDBusConnection("no such connection"));
    EXPECT_EQ(accentOf(disconnected), std::nullopt);
    // gtest evaluates the streamed message only when the check fails, that is when lines is not
    // empty, so front() is valid there.
    EXPECT_TRUE(Messages::lines().empty()) << Messages::lines().front();
}

TEST(PortalAccentColor, FollowsChangesAndRefusesValuesOfAnotherType) {
    FakeService portal = FakeService::portal({"--accent-color", "0.2", "0.4", "0.6"});
    ASSERT_TRUE(portal.start());
    PortalAccentColorReader reader;
    ASSERT_EQ(accentOf(reader), 0xFF336699u);

    // The accent colour travels as a structure of three doubles inside a variant. Here 0, 0.5 and
    // 0.5 give 0, 128 and 128, that is 0xFF008080.
    QDBusArgument teal;
    teal.beginStructure();
    teal << 0.0 << 0.5 << 0.5;
    teal.endStructure();
    ASSERT_TRUE(portal.control(kPortalPath, "SetSetting",
                               {"org.freedesktop.appearance", "accent-color",
                                QVariant::fromValue(QDBusVariant(QVariant::fromValue(teal)))}));
    // The second read sees the new value, so the reader does not keep its first answer.
    EXPECT_EQ(accentOf(reader), 0xFF008080u);

    // A string in place of the structure must be refused, not parsed as a colour.
    ASSERT_TRUE(portal.control(kPortalPath, "SetSetting",
                               {"org.freedesktop.appearance", "accent-color",
                                QVariant::fromValue(QDBusVariant(QStringLiteral("#336699")))}));
    EXPECT_EQ(accentOf(reader), std::nullopt) << "a string is not an accent colour";
    ASSERT_TRUE(portal.control(kPortalPath, "SetSetting",
                               {"org.freedesktop.appearance", "color-scheme",
                                QVariant::fromValue(QDBusVariant(QStringLiteral("dark")))}));
    EXPECT_EQ(colorSchemeOf(reader), std::nullopt) << "nor is a string a colour scheme";

    // Once the setting is removed, the reader must report no colour again.
    ASSERT_TRUE(portal.control(kPortalPath, "RemoveSetting",
                               {"org.freedesktop.appearance", "accent-color"}));
    EXPECT_EQ(accentOf(reader), std::nullopt);
}

TEST(PortalAccentColor, TheEventLoopRunsOnWhileThePortalAnswers) {
    FakeService portal = FakeService::portal({"--accent-color", "0.2", "0.4", "0.6"});
    // The portal answers 400 ms late. A 20 ms ticker would fire about twenty times in that span if
    // the loop kept running, and the test asks for at least two ticks.
    portal.answeringLate(std::chrono::milliseconds(400));
    ASSERT_TRUE(portal.start());
    PortalAccentColorReader reader;

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    auto out = std::make_shared<Result<std::optional<std::uint32_t>>>();
    [[maybe_unused]] auto running = collect(reader.getAccentColor(), out);
    // done must still be false right after the call; a read that blocked until the answer would
    // already be done when collect returned.
    EXPECT_FALSE(out->done) << "the read returned before the portal could answer";
    EXPECT_TRUE(waitUntil([&] { return out->done; }, std::chrono::seconds(10)));
    EXPECT_EQ(out->value, 0xFF336699u);
    EXPECT_GE(ticks, 2) << "the timers of the event loop ran while the portal answered";
}

} // namespace
} // namespace lumivo
