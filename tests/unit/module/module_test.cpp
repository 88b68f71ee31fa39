#include "application/desktop_app_coordinator.h"
#include "application/desktop_notices.h"
#include "application/desktop_tray_menu.h"
#include "channels/names.h"
#include "data/services/break_runtime_provider.h"
#include "domain/models/preference_keys.h"
#include "module_fixture.h"
#include "presentation/screens/settings_screen_state.h"
#include "presentation/secondary_display_feed.h"
#include "presentation/theme/app_theme.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlAbstractUrlInterceptor>
#include <algorithm>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using namespace std::chrono_literals;

namespace {

// ---- what an engine starts ----

struct EngineCase {
    const char* name;
    std::vector<std::string> arguments;
    bool desktop; // the main application, not only the secondary-display break
    friend void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.name; }
};

class ModuleStartTest : public ModuleTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(ModuleStartTest, TheSecondaryBreakEngineStartsNothingElse) {
    const EngineCase& c = GetParam();
    // The host's side of the secondary break's channel, which knows no break.
    std::vector<std::string> secondaryCalls;
    channels::MethodChannel secondary(messengers.host(),
                                      std::string(channels::names::secondaryBreak::kChannel));
    secondary.setMethodCallHandler(
        [&secondaryCalls](const channels::MethodCall& call, const channels::MethodReply& reply) {
            secondaryCalls.push_back(call.method);
            reply.success();
        });
    start(c.arguments);
    // Long enough for every periodic timer (activity poll, tray countdown) to tick.
    clock.advance(1min);

    if (c.desktop) {
        // In the tray: the window is made when it is first shown.
        EXPECT_EQ(root(), nullptr);
        EXPECT_TRUE(module->runtime().isActive());
        EXPECT_EQ(&BreakRuntimeProvider::desktop(), &module->runtime());
        EXPECT_EQ(&BreakRuntimeProvider::system(), &module->system());
        EXPECT_EQ(&DesktopAppCoordinator::instance(), &module->coordinator());
        EXPECT_TRUE(module->coordinator().isInitialized());
        EXPECT_NO_THROW(module->bridge());
        EXPECT_GE(std::count(platform.log.begin(), platform.log.end(), "host.activity"), 2);
        EXPECT_TRUE(host.moduleReady());
        EXPECT_FALSE(platform.tray.calls().empty());
        EXPECT_TRUE(std::filesystem::exists(preferencesFile()));
        EXPECT_TRUE(store->isLoaded()); // the theme mode and the runtime read it
        EXPECT_FALSE(qml->outputWarningsToStandardError()); // the framework error hook
        EXPECT_TRUE(secondaryCalls.empty());
        return;
    }
    EXPECT_EQ(rootTitle(), "Lumivo Break");
    EXPECT_EQ(secondaryCalls, std::vector<std::string>{"ready"}) << "it asks its host once";
    secondary.setMethodCallHandler({});
    EXPECT_THROW(module->runtime(), std::logic_error);
    EXPECT_THROW(module->system(), std::logic_error);
    EXPECT_THROW(module->coordinator(), std::logic_error);
    EXPECT_THROW(module->bridge(), std::logic_error);
    EXPECT_THROW(BreakRuntimeProvider::desktop(), std::logic_error);
    EXPECT_THROW(BreakRuntimeProvider::system(), std::logic_error);
    EXPECT_THROW(DesktopAppCoordinator::instance(), std::logic_error);
    // Nothing reached the host, the tray, the window, the registrar or the store.
    EXPECT_FALSE(host.moduleReady());
    EXPECT_EQ(platform.log, PlatformLog{});
    EXPECT_TRUE(notifications.initializations.empty());
    EXPECT_FALSE(store->isLoaded()); // no theme load either
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));
    EXPECT_TRUE(qml->outputWarningsToStandardError()); // no error hooks
    EXPECT_TRUE(exitCodes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ModuleStartTest,
    ::testing::Values(EngineCase{"main", {}, true},
                      EngineCase{"secondary", {"--lumivo-secondary-break"}, false},
                      EngineCase{"secondaryWithOthers",
                                 {"--settings", "--lumivo-secondary-break", "--lumivo-autostart"},
                                 false},
                      EngineCase{"flagInAnotherCase", {"--Lumivo-Secondary-Break"}, true}),
    [](const ::testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

// ---- the accessors ----

TEST_F(ModuleTest, AccessorsBeforeTheGraphExistsAreProgrammingErrors) {
    // No module at all.
    EXPECT_THROW(Module::current(), std::logic_error);
    EXPECT_THROW(BreakRuntimeProvider::desktop(), std::logic_error);
    EXPECT_THROW(BreakRuntimeProvider::system(), std::logic_error);
    EXPECT_THROW(DesktopAppCoordinator::instance(), std::logic_error);

    // A module that has not started: still nothing, and no do-nothing stand-in either.
    module = std::make_unique<Module>(context, AppEnvironment{clock, clock, *store}, [](int) {});
    EXPECT_EQ(&Module::current(), module.get());
    try {
        BreakRuntimeProvider::system();
        ADD_FAILURE() << "system() answered before start-up made the service";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("system service"), std::string::npos) << e.what();
    }
    EXPECT_THROW(BreakRuntimeProvider::desktop(), std::logic_error);
    EXPECT_THROW(DesktopAppCoordinator::instance(), std::logic_error);
    // One per process.
    EXPECT_THROW(Module(context, AppEnvironment{clock, clock, *store}, [](int) {}),
                 std::logic_error);
    module.reset();
    EXPECT_THROW(Module::current(), std::logic_error);
}

// ---- the desktop-initialisation step ----

TEST_F(ModuleTest, RuntimeComesUpBeforeTheCoordinatorAndFirstLaunchIsTheEmptyStoreOnly) {
    start({});
    // The system service asked the host before the coordinator touched any component.
    EXPECT_LT(
        indexOf(platform.log, "host.activity"),
        indexOf(platform.log, "registrar.setup(Lumivo Desktop, /opt/lumivo/lumivo_desktop, [])"));
    // First launch: launch at login is registered.
    EXPECT_EQ(platform.registrar.count("enable"), 1u);
    EXPECT_TRUE(platform.registrar.registered);

    // The user removed the entry; the next start is not a first launch, so it stays removed.
    platform.registrar.registered = false;
    restart({});
    EXPECT_TRUE(module->coordinator().isInitialized());
    EXPECT_EQ(platform.registrar.count("enable"), 0u);
    EXPECT_FALSE(platform.registrar.registered);
}

struct SettingsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool openWindowAtLaunch;
    bool coordinatorFails;
    bool windowShown;
    friend void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }
};

class ModuleSettingsTest : public ModuleTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ModuleSettingsTest, SettingsAtStartFollowTheFlags) {
    const SettingsCase& c = GetParam();
    writeFile(preferencesFile(), std::string("{\"") + keys::openWindowAtLaunch +
                                     "\": " + (c.openWindowAtLaunch ? "true" : "false") + "}");
    if (c.coordinatorFails)
        platform.window.failing.insert("ensureInitialized");
    start(c.arguments);

    EXPECT_EQ(platform.window.visible, c.windowShown);
    EXPECT_EQ(platform.window.count("show") > 0, c.windowShown);
    if (c.coordinatorFails) {
        // Reported through the framework's error reporting; the shell stays.
        EXPECT_TRUE(log.contains("window ensureInitialized failed"));
        EXPECT_FALSE(host.moduleReady());
        // Nothing was shown, so no window was made.
        EXPECT_EQ(root(), nullptr);
    } else {
        EXPECT_TRUE(host.moduleReady());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ModuleSettingsTest,
    ::testing::Values(
        SettingsCase{"plain", {}, false, false, false},
        SettingsCase{"settings", {"--settings"}, false, false, true},
        SettingsCase{"settingsAtLogin", {"--settings", "--lumivo-autostart"}, false, false, false},
        SettingsCase{"openAtLaunch", {}, true, false, true},
        SettingsCase{"openAtLaunchAtLogin", {"--lumivo-autostart"}, true, false, false},
        SettingsCase{"settingsAfterAFailedCoordinator", {"--settings"}, false, true, false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
        return std::string(info.param.name);
    });

// ---- the settings page and the themes ----

TEST_F(ModuleTest, TheSettingsPageLoadsOnceTheRuntimeExists) {
    writeFile(preferencesFile(), std::string("{\"") + keys::intervalMinutes + "\": 45}");
    start({"--settings"});
    ASSERT_NE(root(), nullptr);
    auto* page = root()->findChild<SettingsScreenState*>();
    ASSERT_NE(page, nullptr) << "the window shows the settings page";
    EXPECT_EQ(page->services(), &module->settingsServices());
    EXPECT_EQ(page->intervalField()->value(), 45) << "read from the store";
    EXPECT_TRUE(page->isTimerActive());
    EXPECT_FALSE(log.contains("Settings could not be loaded"));
}

// ---- the window: made when needed, let go when not ----

TEST_F(ModuleTest, TheWindowIsMadeWhenFirstShownOrAheadOfABreakAndLetGoAfterAWhileHidden) {
    writeFile(preferencesFile(), std::string("{\"") + keys::intervalMinutes + "\": 5}");
    start({});
    // In the tray: no window, and nothing asked of the window system but its set-up.
    EXPECT_EQ(root(), nullptr);
    EXPECT_TRUE(host.moduleReady());
    EXPECT_EQ(platform.window.calls(),
              (std::vector<std::string>{"ensureInitialized", "addListener"}));

    // The settings: the window is made and gets everything asked for so far before it shows.
    run(module->coordinator().showSettings(), clock);
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(rootTitle(), "Lumivo Desktop");
    EXPECT_NE(root()->findChild<SettingsScreenState*>(), nullptr) << "with the settings page";
    const std::vector<std::string> calls = platform.window.calls();
    const auto at = [&](const std::string& call) {
        return std::size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
    };
    EXPECT_LT(at("waitUntilReadyToShow"), at("show"));
    EXPECT_LT(at("setPreventClose(true)"), at("show")) << "closing hides to the tray";
    EXPECT_TRUE(platform.window.visible);
    EXPECT_TRUE(platform.window.preventClose);

    // Closed: hidden, kept for a while, then let go.
    module->coordinator().onWindowClose();
    clock.runPending();
    EXPECT_FALSE(platform.window.visible);
    clock.advance(Module::sceneReleaseDelay - 1s);
    EXPECT_NE(root(), nullptr);
    clock.advance(2s);
    EXPECT_EQ(root(), nullptr) << "let go after a while hidden";
    EXPECT_EQ(module->window(), nullptr);

    // The warning makes it again, hidden, so that the break shows without delay.
    const std::size_t loadsBefore = platform.window.count("waitUntilReadyToShow");
    const auto untilBreak = *run(module->runtime().getNextBreakAt(), clock) - clock.now();
    clock.advance(untilBreak - 9s);
    ASSERT_NE(root(), nullptr) << "made with the warning";
    EXPECT_FALSE(platform.window.visible);
    EXPECT_EQ(platform.window.count("waitUntilReadyToShow"), loadsBefore + 1);
    QObject* prepared = root();
    clock.advance(9s);
    EXPECT_TRUE(platform.window.visible) << "the break";
    EXPECT_EQ(root(), prepared) << "the prepared window, not another";
    EXPECT_EQ(platform.window.count("waitUntilReadyToShow"), loadsBefore + 1);

    // Shown windows are never let go; after the break the hidden one is.
    clock.advance(20s);
    EXPECT_NE(root(), nullptr) << "the break window stays while it shows";
    EXPECT_TRUE(platform.window.visible);
    EXPECT_TRUE(run(module->coordinator().resolveBreak(DesktopBreakAction::skip), clock));
    clock.runPending();
    EXPECT_FALSE(platform.window.visible);
    clock.advance(Module::sceneReleaseDelay + 1s);
    EXPECT_EQ(root(), nullptr);
}

// The warning makes the window hidden, with the settings page under the break surface to
// come, and the page is made again, hidden, after the break until the window is let go. No
// window of the application has the focus meanwhile: such a page does not count down (once
// a second, for nobody) until the application is in the foreground. (No window of the
// offscreen test has the focus: the application is inactive.)
TEST_F(ModuleTest, APageMadeBehindAHiddenWindowDoesNotTickUntilTheApplicationIsActive) {
    writeFile(preferencesFile(), std::string("{\"") + keys::intervalMinutes + "\": 5}");
    start({});
    const auto findPage = [this]() -> SettingsScreenState* {
        return root() ? root()->findChild<SettingsScreenState*>() : nullptr;
    };

    const auto untilBreak = *run(module->runtime().getNextBreakAt(), clock) - clock.now();
    clock.advance(untilBreak - 9s);
    QPointer<SettingsScreenState> page = findPage();
    ASSERT_NE(page, nullptr) << "made with the warning";
    ASSERT_FALSE(platform.window.visible);
    EXPECT_TRUE(page->isMounted());
    EXPECT_FALSE(page->isInForeground());
    EXPECT_FALSE(page->isTickerRunning());
    int beforeTheBreak = 0;
    QObject::connect(page.data(), &SettingsScreenState::changed, [&] { ++beforeTheBreak; });
    clock.advance(8s);
    EXPECT_EQ(beforeTheBreak, 0) << "no countdown behind the hidden window";

    clock.advance(1s);
    ASSERT_TRUE(platform.window.visible) << "the break";
    EXPECT_TRUE(run(module->coordinator().resolveBreak(DesktopBreakAction::skip), clock));
    clock.runPending();
    ASSERT_FALSE(platform.window.visible);
    page = findPage();
    ASSERT_NE(page, nullptr) << "the settings surface again, hidden";
    EXPECT_FALSE(page->isTickerRunning());
    int afterTheBreak = 0;
    QObject::connect(page.data(), &SettingsScreenState::changed, [&] { ++afterTheBreak; });
    clock.advance(Module::sceneReleaseDelay - 1s);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(afterTheBreak, 0) << "no countdown until the window is let go";

    // The application in the foreground: the page counts down.
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Qt::DirectConnection,
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    clock.runPending();
    EXPECT_TRUE(page->isInForeground());
    EXPECT_TRUE(page->isTickerRunning());
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Qt::DirectConnection,
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
}

TEST_F(ModuleTest, ThemesFollowTheDesktopsAccentColourAndDarkPreference) {
    appearance.accent = 0xFF1E88E5;
    appearance.dark = true;
    start({});
    AppTheme theme;
    const ColorScheme blueDark = schemeFromSeed(0xFF1E88E5, Brightness::dark);
    EXPECT_TRUE(theme.hasAccentColor());
    EXPECT_TRUE(theme.isDark()) << "system mode follows the desktop's preference";
    EXPECT_EQ(theme.target().primary.rgba(), blueDark.primary);

    // The desktop changes both; the host reports it and the themes follow.
    appearance.accent = 0xFFE53935;
    appearance.dark = false;
    const int readsBefore = appearance.reads;
    host.appearanceChanged();
    clock.runPending();
    EXPECT_GT(appearance.reads, readsBefore);
    EXPECT_FALSE(theme.isDark());
    EXPECT_EQ(theme.target().primary.rgba(), schemeFromSeed(0xFFE53935, Brightness::light).primary);

    // The accent colour goes: back to the fallback seed.
    appearance.accent.reset();
    host.appearanceChanged();
    clock.runPending();
    EXPECT_FALSE(theme.hasAccentColor());
    EXPECT_EQ(theme.target().primary.rgba(),
              schemeFromSeed(AppTheme::fallbackSeed, Brightness::light).primary);
}

// ---- the break on the other displays ----

// Where the engine gives each other display a break window of its own, the module hands it
// the break as it starts, changes and ends, and the main break window covers the primary
// display alone; without the component the one window spans them all.
// A view the install lacks: the engine finds no file where the window's content should be.
class MissingView final : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType) override {
        return url.fileName() == QStringLiteral("DesktopRoot.qml")
                   ? QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/missing/DesktopRoot.qml"))
                   : url;
    }
};

// Views that cannot load (a broken install): the program goes on without its window. Nothing
// stands in for the tray (no tray host), the breaks come and go uncounted, and the user is
// told once.
TEST_F(ModuleTest, ViewsThatCannotLoadCostTheWindowNotTheTrayOrTheTimer) {
    MissingView missing;
    qml->addUrlInterceptor(&missing);
    platform.tray.failing.insert("setIcon");
    writeFile(preferencesFile(), std::string("{\"") + keys::intervalMinutes + "\": 1}");
    const auto notices = [this] {
        return std::count_if(notifications.shown.begin(), notifications.shown.end(),
                             [](const DesktopNotification& shown) {
                                 return shown.id == noticeTexts::windowUnavailableId;
                             });
    };

    start({});
    EXPECT_TRUE(host.moduleReady()) << "start-up went on without the window";
    EXPECT_TRUE(module->coordinator().isListeningToRuntime());
    EXPECT_EQ(root(), nullptr);
    ASSERT_EQ(notices(), 1);
    const auto told = std::find_if(notifications.shown.begin(), notifications.shown.end(),
                                   [](const DesktopNotification& shown) {
                                       return shown.id == noticeTexts::windowUnavailableId;
                                   });
    EXPECT_EQ(told->title, noticeTexts::windowUnavailableTitle);
    EXPECT_EQ(told->body, noticeTexts::windowUnavailableBody);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const DateTime due = module->runtime().nextBreakAt().value();
        clock.advance(due - clock.now());
        EXPECT_FALSE(module->coordinator().isShowingBreak());
        EXPECT_EQ(module->coordinator().surface.value(), DesktopSurface::settings);
        EXPECT_FALSE(module->coordinator().breakPresentation.value());
        EXPECT_FALSE(module->runtime().isBreakDue());
        EXPECT_EQ(module->runtime().nextBreakAt(), due + 1min) << "the next cycle runs";
        ASSERT_FALSE(platform.tray.menus.empty());
        const std::vector<TrayMenuItem>& menu = platform.tray.menus.back();
        EXPECT_TRUE(std::none_of(menu.begin(), menu.end(), [](const TrayMenuItem& item) {
            return item.key == trayMenuKeys::breakInProgress;
        })) << "the tray does not say the break is in progress";
    }
    EXPECT_EQ(notices(), 1) << "told once";
    EXPECT_EQ(store->getInt(keys::breaks), std::nullopt) << "not taken";
    EXPECT_EQ(store->getInt(keys::skipped), std::nullopt) << "not skipped";
    EXPECT_EQ(store->getInt(keys::postponed), std::nullopt);
    EXPECT_EQ(module->runtime().consecutiveSkipsOrPostpones(), 0);
}

TEST_F(ModuleTest, PerDisplayBreaksGetThePresentationWithTheThemeAndTheMainWindowThePrimary) {
    const Display left{"2", "Left", {1280, 1024}, Point{-1280, 0}};
    platform.displays.all = {left, platform.displays.primary};
    appearance.accent = 0xFF1E88E5;
    appearance.dark = true;
    context.components.secondaryBreaks = &platform.secondaryBreaks;
    writeFile(preferencesFile(), std::string("{\"") + keys::intervalMinutes + "\": 1, \"" +
                                     keys::breakDuration + "\": 30}");
    start({});
    clock.advance(1min - 9s);
    EXPECT_EQ(platform.secondaryBreaks.preparations, 1) << "prepared with the warning";
    EXPECT_TRUE(platform.secondaryBreaks.presented.empty());
    clock.advance(9s);
    ASSERT_EQ(module->coordinator().surface.value(), DesktopSurface::breakReminder);

    ASSERT_EQ(platform.secondaryBreaks.presented.size(), 1u);
    const DesktopBreakPresentation sent =
        DesktopBreakPresentation::fromMap(platform.secondaryBreaks.presented.at(0));
    DesktopBreakPresentation expected = *module->coordinator().breakPresentation.value();
    AppTheme theme;
    expected.theme = SecondaryDisplayFeed::themeOf(theme.target(), true);
    EXPECT_EQ(sent, expected) << "the coordinator's record, with the colours of the theme";
    EXPECT_EQ(sent.theme->primary, schemeFromSeed(0xFF1E88E5, Brightness::dark).primary);
    EXPECT_EQ(sent.theme->surface, theme.target().background.rgba()) << "the page colour";
    // The main window: the primary display alone, the content over all of it.
    EXPECT_EQ(platform.window.count("setBounds(0, 0, 1920, 1080)"), 1u);
    EXPECT_EQ(module->coordinator().breakContentRect.value(), (Rect{0, 0, 1920, 1080}));

    // The desktop turns light during the break: the other displays get the new colours.
    appearance.dark = false;
    host.appearanceChanged();
    clock.advance(1s);
    ASSERT_EQ(platform.secondaryBreaks.presented.size(), 2u);
    const auto changed = DesktopBreakPresentation::fromMap(platform.secondaryBreaks.presented.at(1));
    EXPECT_FALSE(changed.theme->isDark);
    EXPECT_EQ(changed.endsAt, sent.endsAt);

    // Postpone arrives from another display through the window channel.
    std::optional<channels::MethodResult> answer;
    channels::MethodChannel window(messengers.host(),
                                   std::string(channels::names::window::kChannel));
    window.invokeMethod(std::string(channels::names::window::kResolveSecondaryBreak),
                        channels::Value("postpone"),
                        [&answer](channels::MethodResult result) { answer = std::move(result); });
    clock.advance(1s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, channels::MethodResult::success(channels::Value(true)));
    EXPECT_EQ(module->coordinator().surface.value(), DesktopSurface::settings);
    EXPECT_EQ(platform.secondaryBreaks.dismissals, 1);
    EXPECT_FALSE(platform.secondaryBreaks.shown);
    EXPECT_EQ(platform.secondaryBreaks.presented.size(), 2u) << "nothing more after the end";
}

TEST_F(ModuleTest, WithoutPerDisplayBreaksTheOneWindowSpansEveryDisplay) {
    const Display left{"2", "Left", {1280, 1024}, Point{-1280, 0}};
    platform.displays.all = {left, platform.displays.primary};
    writeFile(preferencesFile(), std::string("{\"") + keys::intervalMinutes + "\": 1}");
    start({});
    clock.advance(1min);
    ASSERT_EQ(module->coordinator().surface.value(), DesktopSurface::breakReminder);
    EXPECT_EQ(platform.window.count("setBounds(-1280, 0, 1920, 1080)"), 1u);
    EXPECT_EQ(module->coordinator().breakContentRect.value(), (Rect{1280, 0, 3200, 1080}));
    EXPECT_TRUE(platform.secondaryBreaks.presented.empty());
}

} // namespace
