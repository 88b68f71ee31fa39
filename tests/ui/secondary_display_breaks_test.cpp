// The break on the other displays, as the Linux engine runs it: the real application module
// (data/app.so, its secondary-break entry) in engines of their own, on an X server with two
// monitors (DP-1 primary, DP-2 at 1920,0), per-display mode switched on by its environment
// variable. What the server holds is read back over a second X connection; clicks are real
// pointer events (xdotool).

#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/names.h"
#include "display_test_support.h"
#include "engine/platform/linux/linux_platform.h"
#include "engine/platform/linux/qt_secondary_display_breaks.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLibrary>
#include <QProcess>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;
using channels::MethodResult;
using channels::Value;
using channels::ValueMap;
namespace names = channels::names;

namespace {

ValueMap presentation(std::int64_t secondsLeft, bool strict = false) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return ValueMap{
        {Value("endsAtMilliseconds"), Value(std::int64_t(now.count() + secondsLeft * 1000))},
        {Value("postponeMinutes"), Value(std::int64_t(5))},
        {Value("maxConsecutiveSkips"), Value(std::int64_t(2))},
        {Value("consecutiveSkipsOrPostpones"), Value(std::int64_t(0))},
        {Value("strictMode"), Value(strict)},
        {Value("skipLimitReached"), Value(false)},
        {Value("theme"),
         Value(ValueMap{
             {Value("isDark"), Value(true)},
             {Value("primary"), Value(std::int64_t(0xFF8AB4F8))},
             {Value("onPrimary"), Value(std::int64_t(0xFF0B2E5C))},
             {Value("surface"), Value(std::int64_t(0xFF121418))},
             {Value("onSurface"), Value(std::int64_t(0xFFE2E2E6))},
             {Value("onSurfaceVariant"), Value(std::int64_t(0xFFC4C6D0))},
             {Value("outline"), Value(std::int64_t(0xFF8E9099))},
             {Value("outlineVariant"), Value(std::int64_t(0xFF44474E))},
         })},
    };
}

// Walks the visual tree: a window's items are children of its content item there.
QQuickItem* findIn(QQuickItem* parent, const QString& name) {
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findIn(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem* item(QQuickWindow* window, const char* name) {
    return window ? findIn(window->contentItem(), QString::fromLatin1(name)) : nullptr;
}

QString text(QQuickWindow* window, const char* name) {
    QQuickItem* found = item(window, name);
    return found ? found->property("text").toString() : QString();
}

int run(const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments);
}

// A view the install lacks: the engine finds no file for the break's window.
class MissingView final : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType) override {
        return url.fileName() == QStringLiteral("SecondaryBreak.qml")
                   ? QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/missing/SecondaryBreak.qml"))
                   : url;
    }
};

// The module's entry, counted (how often a display's engine was started), in engines that
// lack the break's view while `viewMissing` is set.
ModuleEntry realEntry = nullptr;
int entryCalls = 0;
bool viewMissing = false;
MissingView missingView;
int countedEntry(ModuleContext* context) {
    ++entryCalls;
    if (viewMissing && context->qml)
        context->qml->addUrlInterceptor(&missingView);
    return realEntry(context);
}

class SecondaryDisplayBreaksTest : public ::testing::Test {
protected:
    SecondaryDisplayBreaksTest()
        : primary([](std::function<void()> task) {
              QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                        Qt::QueuedConnection);
          }),
          window(primary.module(), std::string(names::window::kChannel)) {
        qputenv(QtSecondaryDisplayBreaks::perDisplayVariable, "1");
        // The primary instance's window channel: answers resolveSecondaryBreak as told.
        window.setMethodCallHandler(
            [this](const channels::MethodCall& call, const channels::MethodReply& reply) {
                resolutions.push_back(call);
                reply(answer);
            });
        module.setFileName(QStringLiteral(LUMIVO_APP_MODULE));
        module.setLoadHints(QLibrary::PreventUnloadHint);
        entry = reinterpret_cast<ModuleEntry>(module.resolve(secondaryBreakEntryName));
    }
    ~SecondaryDisplayBreaksTest() override {
        window.setMethodCallHandler({});
        qunsetenv(QtSecondaryDisplayBreaks::perDisplayVariable);
    }

    static QScreen* screenNamed(const QString& name) {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->name() == name)
                return screen;
        return nullptr;
    }

    // Waits for the window's Skip button to be on screen and clicks it with the pointer;
    // null when it never showed or the click could not be made.
    QQuickItem* clickSkip(QQuickWindow* shown) {
        if (!waitUntil([&] { return item(shown, "desktop-break-skip") &&
                                    item(shown, "desktop-break-skip")->isVisible(); }) ||
            !waitUntil([&] { return x.isViewable(static_cast<std::uint32_t>(shown->winId())); }))
            return nullptr;
        QQuickItem* skip = item(shown, "desktop-break-skip");
        const QPointF centre = skip->mapToGlobal(QPointF(skip->width() / 2, skip->height() / 2));
        const int clicked = run("xdotool", {"mousemove", QString::number(int(centre.x())),
                                            QString::number(int(centre.y())), "click", "1"});
        return clicked == 0 ? skip : nullptr;
    }

    IsolatedEnvironment env;
    XClient x;
    channels::LoopbackMessengerPair primary;
    channels::MethodChannel window;
    QLibrary module;
    ModuleEntry entry = nullptr;
    MethodResult answer = MethodResult::success(Value(true));
    std::vector<channels::MethodCall> resolutions;
};

TEST_F(SecondaryDisplayBreaksTest, OfferedOnlyInPerDisplayModeOnceTheModuleIsThere) {
    ASSERT_NE(entry, nullptr) << module.errorString().toStdString();
    LinuxPlatform platform(LUMIVO_SOURCE_DIR);
    EXPECT_EQ(platform.components().secondaryBreaks, nullptr) << "no module entry yet";
    platform.useSecondaryBreakEntry(entry, primary.host(), LUMIVO_SOURCE_DIR);
    EXPECT_NE(platform.components().secondaryBreaks, nullptr);

    qunsetenv(QtSecondaryDisplayBreaks::perDisplayVariable);
    EXPECT_FALSE(QtSecondaryDisplayBreaks::isPerDisplayMode()) << "X11 keeps the one window";
    platform.useSecondaryBreakEntry(entry, primary.host(), LUMIVO_SOURCE_DIR);
    EXPECT_EQ(platform.components().secondaryBreaks, nullptr);
}

// Where one window cannot cover every display, each display gets its own.
TEST(PerDisplayModeTest, IsChosenWhereOneWindowCannotCoverEveryDisplay) {
    using Session = QtSecondaryDisplayBreaks::DisplaySession;
    const auto x11 = [](auto change) {
        Session session{QStringLiteral("xcb"), QStringLiteral("x11"), {}, {}, {}, {1.0, 1.0}};
        change(session);
        return session;
    };
    const struct {
        const char* name;
        Session session;
        bool perDisplay;
    } cases[] = {
        {"X11, screens of one scale", x11([](Session&) {}), false},
        {"X11, one screen", x11([](Session& s) { s.screenScales = {2.0}; }), false},
        {"X11, no screen yet", x11([](Session& s) { s.screenScales = {}; }), false},
        {"asked for", x11([](Session& s) { s.perDisplayVariable = QStringLiteral("1"); }), true},
        {"asked for with another value",
         x11([](Session& s) { s.perDisplayVariable = QStringLiteral("yes"); }), false},
        {"Qt on Wayland", x11([](Session& s) { s.platformName = QStringLiteral("wayland-egl"); }),
         true},
        {"Qt on xcb in a Wayland session",
         x11([](Session& s) { s.sessionType = QStringLiteral("wayland"); }), true},
        {"Qt on xcb with a Wayland display",
         x11([](Session& s) { s.waylandDisplay = QStringLiteral("wayland-0"); }), true},
        {"screens of different scales", x11([](Session& s) { s.screenScales = {1.0, 2.0}; }), true},
        {"scale factors by position",
         x11([](Session& s) { s.screenScaleFactors = QStringLiteral("1;1.5"); }), true},
        {"scale factors by name",
         x11([](Session& s) { s.screenScaleFactors = QStringLiteral("DP-1=2;DP-2=1;"); }), true},
        {"scale factors all alike",
         x11([](Session& s) { s.screenScaleFactors = QStringLiteral("DP-1=2;DP-2=2"); }), false},
        {"scale factors unreadable",
         x11([](Session& s) { s.screenScaleFactors = QStringLiteral("DP-1=big;DP-2=2"); }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtSecondaryDisplayBreaks::perDisplayModeFor(c.session), c.perDisplay) << c.name;
}

TEST_F(SecondaryDisplayBreaksTest, OneFullScreenWindowOnTheOtherMonitorThatResolvesThroughThePrimary) {
    ASSERT_NE(entry, nullptr) << module.errorString().toStdString();
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "run with desktop_session.sh --monitors";
    ASSERT_EQ(QGuiApplication::primaryScreen()->name(), QStringLiteral("DP-1"));
    QtSecondaryDisplayBreaks breaks(entry, primary.host(), LUMIVO_SOURCE_DIR);
    EXPECT_TRUE(breaks.windows().empty()) << "nothing before a break";

    breaks.present(presentation(30));
    ASSERT_EQ(breaks.windows().size(), 1u) << "every monitor but the primary";
    QQuickWindow* shown = breaks.windows().front();
    EXPECT_EQ(shown->screen(), screenNamed(QStringLiteral("DP-2")));
    EXPECT_EQ(shown->title(), QStringLiteral("Lumivo Break"));
    const auto id = static_cast<std::uint32_t>(shown->winId());
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(id); }));
    EXPECT_TRUE(waitUntil([&] { return x.geometry(id) == QRect(1920, 0, 1280, 1024); }))
        << "DP-2 exactly; seen " << x.geometry(id).x() << "," << x.geometry(id).y() << " "
        << x.geometry(id).width() << "x" << x.geometry(id).height();
    const std::vector<std::string> state = x.atomNames(id, "_NET_WM_STATE");
    for (const char* wanted : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN",
                               "_NET_WM_STATE_SKIP_TASKBAR"})
        EXPECT_NE(std::find(state.begin(), state.end(), wanted), state.end()) << wanted;

    // It asked for the break ("ready") and shows it in the colours sent.
    ASSERT_TRUE(waitUntil([&] { return !text(shown, "desktop-break-countdown").isEmpty() &&
                                       text(shown, "desktop-break-countdown") != "0"; }));
    const int count = text(shown, "desktop-break-countdown").toInt();
    EXPECT_GE(count, 28);
    EXPECT_LE(count, 30);
    // The theme blends over 200 ms into the host's colours.
    EXPECT_TRUE(waitUntil([&] { return shown->color() == QColor::fromRgba(0xFF121418); }))
        << shown->color().name().toStdString();
    EXPECT_EQ(text(shown, "desktop-break-postpone"), QStringLiteral("Postpone 5 min"));

    // A new state reaches the window that is already open.
    breaks.present(presentation(90));
    EXPECT_TRUE(waitUntil([&] { return text(shown, "desktop-break-countdown").toInt() > 80; }));

    // A real click on Postpone on DP-2 goes to the primary instance.
    QQuickItem* postpone = item(shown, "desktop-break-postpone");
    ASSERT_NE(postpone, nullptr);
    const QPointF centre =
        postpone->mapToGlobal(QPointF(postpone->width() / 2, postpone->height() / 2));
    EXPECT_GE(centre.x(), 1920) << "the button is on DP-2";
    ASSERT_EQ(run("xdotool", {"mousemove", QString::number(int(centre.x())),
                              QString::number(int(centre.y())), "click", "1"}),
              0);
    ASSERT_TRUE(waitUntil([&] { return !resolutions.empty(); }));
    EXPECT_EQ(resolutions.at(0).method, names::window::kResolveSecondaryBreak);
    EXPECT_EQ(resolutions.at(0).argument, Value("postpone"));
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(resolutions.size(), 1u);
    EXPECT_FALSE(postpone->isEnabled()) << "resolved: disabled until the window closes";

    // The break ends.
    breaks.dismiss();
    EXPECT_TRUE(breaks.windows().empty());
    EXPECT_TRUE(waitUntil([&] { return !x.exists(id) || !x.isViewable(id); }));
}

// The primary instance takes the break down (and with it the other displays' engines) before
// it answers, as its coordinator does: the display's call ends with its engine.
TEST_F(SecondaryDisplayBreaksTest, AResolutionAnsweredAfterTheDisplaysAreGoneEndsWithThem) {
    ASSERT_NE(entry, nullptr);
    QtSecondaryDisplayBreaks breaks(entry, primary.host(), LUMIVO_SOURCE_DIR);
    window.setMethodCallHandler(
        [this, &breaks](const channels::MethodCall& call, const channels::MethodReply& reply) {
            resolutions.push_back(call);
            breaks.dismiss();
            reply(answer);
        });
    breaks.present(presentation(30));
    ASSERT_EQ(breaks.windows().size(), 1u);
    ASSERT_NE(clickSkip(breaks.windows().front()), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !resolutions.empty(); }));
    EXPECT_EQ(resolutions.at(0).argument, Value("skip"));
    EXPECT_TRUE(breaks.windows().empty());
    // The answer's turn and the engine's deferred deletions.
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(resolutions.size(), 1u);
    // What the display's engine left behind (its resolution waiting for ever) is for the
    // leak checker of the sanitizer build to find at exit.
}

// A display whose break cannot start (here its view is missing) is tried once per break,
// whatever present() follows (each state or theme change sends one), and reported once; the
// next break tries again.
TEST_F(SecondaryDisplayBreaksTest, ADisplayWhoseBreakCannotStartIsReportedOnceAndNotRebuilt) {
    ASSERT_NE(entry, nullptr);
    realEntry = entry;
    viewMissing = true;
    QtSecondaryDisplayBreaks breaks(&countedEntry, primary.host(), LUMIVO_SOURCE_DIR);
    std::vector<std::string> uncovered;
    breaks.setUncoveredListener(
        [&uncovered](const std::string& display) { uncovered.push_back(display); });

    breaks.prepare();
    breaks.present(presentation(30));
    for (int themeChange = 0; themeChange < 3; ++themeChange)
        breaks.present(presentation(29));
    spin(std::chrono::milliseconds(200));
    EXPECT_TRUE(breaks.windows().empty());
    EXPECT_EQ(entryCalls, 1) << "started once for the break, not at each present";
    EXPECT_EQ(uncovered, std::vector<std::string>{"DP-2"});
    breaks.dismiss();

    // The view is there again: the next break covers the display.
    viewMissing = false;
    breaks.present(presentation(30));
    ASSERT_EQ(breaks.windows().size(), 1u);
    EXPECT_EQ(entryCalls, 2);
    EXPECT_EQ(uncovered.size(), 1u);
    breaks.dismiss();
}

TEST_F(SecondaryDisplayBreaksTest, PreparedAheadTheWindowsWaitHiddenForTheBreakOrAreLetGo) {
    ASSERT_NE(entry, nullptr);
    QtSecondaryDisplayBreaks breaks(entry, primary.host(), LUMIVO_SOURCE_DIR);

    // Prepared with the warning: the engine runs, its window is made but not shown.
    breaks.prepare();
    ASSERT_EQ(breaks.windows().size(), 1u);
    QQuickWindow* prepared = breaks.windows().front();
    spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(prepared->isVisible());
    EXPECT_FALSE(breaks.isPresenting());

    // The break comes: the same window shows it, with the state sent.
    breaks.present(presentation(30));
    ASSERT_EQ(breaks.windows().size(), 1u);
    EXPECT_EQ(breaks.windows().front(), prepared);
    EXPECT_TRUE(waitUntil([&] { return x.isViewable(static_cast<std::uint32_t>(prepared->winId())); }));
    EXPECT_TRUE(waitUntil([&] {
        const int count = text(prepared, "desktop-break-countdown").toInt();
        return count >= 28 && count <= 30;
    })) << text(prepared, "desktop-break-countdown").toStdString();
    breaks.dismiss();
    EXPECT_TRUE(breaks.windows().empty());
    EXPECT_FALSE(breaks.isPrepared());

    // Prepared for a break that does not come (postponed from the warning): let go.
    breaks.setPreparedFor(std::chrono::milliseconds(500));
    breaks.prepare();
    ASSERT_EQ(breaks.windows().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return breaks.windows().empty(); }));
    EXPECT_FALSE(breaks.isPrepared());

    // Preparing while a break is shown changes nothing.
    breaks.present(presentation(30));
    QQuickWindow* shown = breaks.windows().front();
    breaks.prepare();
    EXPECT_FALSE(breaks.isPrepared());
    EXPECT_EQ(breaks.windows().front(), shown);
    breaks.dismiss();
}

TEST_F(SecondaryDisplayBreaksTest, TheOtherDisplaysShowOnceTheMainWindowHasDrawn) {
    ASSERT_NE(entry, nullptr);
    QQuickWindow main;
    main.setGeometry(0, 0, 1920, 1080);
    QtSecondaryDisplayBreaks breaks(entry, primary.host(), LUMIVO_SOURCE_DIR);
    breaks.setMainWindow(&main);

    // The main window is still hidden: the other display's window is made, not shown.
    breaks.present(presentation(30));
    ASSERT_EQ(breaks.windows().size(), 1u);
    QQuickWindow* other = breaks.windows().front();
    spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(other->isVisible()) << "waits for the main window";

    main.show();
    EXPECT_TRUE(waitUntil([&] { return other->isVisible(); }, std::chrono::milliseconds(900)))
        << "shows after the main window's first frame, before the longest wait";
    EXPECT_TRUE(waitUntil([&] { return x.isViewable(static_cast<std::uint32_t>(other->winId())); }));
    breaks.dismiss();

    // A main window that never draws holds the others for mainWindowWait at most.
    main.hide();
    ASSERT_TRUE(waitUntil([&] { return !main.isExposed(); }));
    QElapsedTimer clock;
    clock.start();
    breaks.present(presentation(30));
    ASSERT_EQ(breaks.windows().size(), 1u);
    other = breaks.windows().front();
    EXPECT_TRUE(waitUntil([&] { return other->isVisible(); }, std::chrono::seconds(3)));
    EXPECT_GE(clock.elapsed(), QtSecondaryDisplayBreaks::mainWindowWait.count() - 50);
}

TEST_F(SecondaryDisplayBreaksTest, ARefusalEnablesTheButtonsAgain) {
    ASSERT_NE(entry, nullptr);
    answer = MethodResult::success(Value(false));
    QtSecondaryDisplayBreaks breaks(entry, primary.host(), LUMIVO_SOURCE_DIR);
    breaks.present(presentation(30));
    ASSERT_EQ(breaks.windows().size(), 1u);
    QQuickWindow* shown = breaks.windows().front();
    QQuickItem* skip = clickSkip(shown);
    ASSERT_NE(skip, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !resolutions.empty(); }));
    EXPECT_EQ(resolutions.at(0).argument, Value("skip"));
    EXPECT_TRUE(waitUntil([&] { return skip->isEnabled(); })) << "refused: enabled again";
}

TEST_F(SecondaryDisplayBreaksTest, AMonitorRemovedDuringTheBreakLosesItsWindowAndOneAddedGetsOne) {
    ASSERT_NE(entry, nullptr);
    QtSecondaryDisplayBreaks breaks(entry, primary.host(), LUMIVO_SOURCE_DIR);
    breaks.present(presentation(60));
    ASSERT_EQ(breaks.windows().size(), 1u);
    const auto first = static_cast<std::uint32_t>(breaks.windows().front()->winId());
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(first); }));

    ASSERT_EQ(run("xrandr", {"--delmonitor", "DP-2"}), 0);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::screens().size() == 1; }));
    EXPECT_TRUE(breaks.windows().empty());
    EXPECT_TRUE(waitUntil([&] { return !x.exists(first) || !x.isViewable(first); }));

    ASSERT_EQ(run("xrandr", {"--setmonitor", "DP-2", "1280/339x1024/271+1920+0", "none"}), 0);
    ASSERT_TRUE(waitUntil([&] { return breaks.windows().size() == 1; }));
    const auto again = static_cast<std::uint32_t>(breaks.windows().front()->winId());
    EXPECT_TRUE(waitUntil([&] { return x.isViewable(again) &&
                                       x.geometry(again) == QRect(1920, 0, 1280, 1024); }));
    // It asks for the break in force and shows it.
    EXPECT_TRUE(waitUntil([&] {
        return text(breaks.windows().front(), "desktop-break-countdown").toInt() > 50;
    }));

    breaks.dismiss();
    // Outside a break a new monitor gets nothing.
    ASSERT_EQ(run("xrandr", {"--delmonitor", "DP-2"}), 0);
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::screens().size() == 1; }));
    ASSERT_EQ(run("xrandr", {"--setmonitor", "DP-2", "1280/339x1024/271+1920+0", "none"}), 0);
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::screens().size() == 2; }));
    spin(std::chrono::milliseconds(200));
    EXPECT_TRUE(breaks.windows().empty());
}

} // namespace
