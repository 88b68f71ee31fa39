/*
 * Tests the theme layer: how themeIsDark maps a mode and the system's darkness to a theme, how
 * ThemePalette grows from seeded colour schemes, and how AppTheme reacts to accent schemes, the
 * stored mode and the system palette. Accent schemes set through the static
 * AppTheme::applyAccentSchemes reach every AppTheme, including ones made afterwards, and the mode
 * comes from ThemeController::instance(), so both outlive a single test. The AppThemeTest fixture
 * therefore saves the application palette on construction and puts back the palette, an empty
 * stored mode and empty accent schemes on destruction. The remaining tests cover blended
 * transitions, tint and font registration.
 */
#include "core/theme/theme_controller.h"
#include "presentation/theme/app_fonts.h"
#include "presentation/theme/app_theme.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// Copies the current application palette and overrides only Window and WindowText. The system-mode
// test uses it to present a light system (white window, black text) and then a dark one (0x20 grey
// window, white text).
QPalette paletteWithWindow(const QColor& window, const QColor& text) {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Restores the application palette and the stored theme mode after a test.
class AppThemeTest : public ::testing::Test {
protected:
    // Captures the palette before the test body changes it, so the destructor can restore it.
    AppThemeTest() : _original(QGuiApplication::palette()) {}
    // The accent schemes are cleared last because they are static; if one leaked, it would
    // recolour every AppTheme built by later tests.
    ~AppThemeTest() override {
        QGuiApplication::setPalette(_original);
        setStoredMode("{}");
        AppTheme::applyAccentSchemes({});
    }

    // Writes the JSON to the temporary preferences file, opens a store over it and runs the
    // controller's load coroutine on the virtual clock until it finishes. Every AppTheme then
    // picks up the loaded mode, as FollowsTheStoredModeFromTheController checks.
    void setStoredMode(const std::string& json) {
        writeFile(_dir.path() / "preferences.json", json);
        PreferenceStore store(_dir.path() / "preferences.json");
        run(ThemeController::instance().load(store), _clock);
    }

private:
    // The palette the application had before the test, restored in the destructor.
    QPalette _original;
    // Holds the preferences.json that setStoredMode writes for each load.
    TempDir _dir;
    // Drives the controller's load coroutine to completion, with no real waiting.
    VirtualClock _clock;
};

// Mode 0 follows the system, 1 is always light and 2 is always dark. The out-of-range values
// appear once each: 3 with a dark system gives dark, and -1 with a light system gives light.
TEST(ThemeIsDarkTest, ModeDecidesAndSystemFollowsTheSystem) {
    struct Case {
        int mode;
        bool systemDark, expected;
    };
    const Case cases[] = {
        {0, false, false}, {0, true, true}, {1, false, false}, {1, true, false},
        {2, false, true},  {2, true, true}, {3, true, true},   {-1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", system dark " << c.systemDark);
        EXPECT_EQ(themeIsDark(c.mode, c.systemDark), c.expected);
    }
}

// Pins the exact default colours, then checks properties that must survive a change of seed.
// QColor::lightness runs from 0 to 255, so a gap above 180 means text and page sit near opposite
// ends of that scale.
TEST(ThemePaletteTest, BothThemesGrowFromTheGreenSeedWithTheFixedDarkSurfaces) {
    const ThemePalette& light = ThemePalette::light();
    const ThemePalette& dark = ThemePalette::dark();
    EXPECT_EQ(light.primary, QColor(0x3B, 0x69, 0x39));
    EXPECT_EQ(dark.primary, QColor(0xA1, 0xD3, 0x9A));
    EXPECT_EQ(dark.background, QColor(0x10, 0x15, 0x12));
    EXPECT_EQ(dark.card, QColor(0x17, 0x1D, 0x19));
    // Primary is a green in both themes.
    EXPECT_GT(light.primary.green(), light.primary.red());
    EXPECT_GT(dark.primary.green(), dark.primary.blue());
    // Text reads on the page in both: a wide lightness gap.
    EXPECT_GT(light.background.lightness() - light.onSurface.lightness(), 180);
    EXPECT_GT(dark.onSurface.lightness() - dark.background.lightness(), 180);
    EXPECT_GT(light.background.lightness() - light.onSurfaceVariant.lightness(), 120);
    EXPECT_GT(dark.onSurfaceVariant.lightness() - dark.background.lightness(), 120);
}

// A full-alpha ARGB seed, different from AppTheme::fallbackSeed, so accent palettes can be told
// apart from the defaults.
constexpr material::Argb accentBlue = 0xFF1565C0;

// Builds the light scheme first and the dark one second, both from the same seed.
AccentSchemes accentSchemes(material::Argb seed) {
    return {schemeFromSeed(seed, Brightness::light), schemeFromSeed(seed, Brightness::dark)};
}

// QColor::fromRgba takes alpha from the top byte, so a role's opacity carries over into the
// QColor.
QColor roleColor(material::Argb argb) {
    return QColor::fromRgba(QRgb(argb));
}

// The argument-less palettes must equal palettes built from the fallback seed's schemes. That is
// why a missing accent can fall back to them without a visible jump.
TEST(ThemePaletteTest, WithoutASchemeTheFallbackSeedGrowsThroughSchemeFromSeed) {
    const ColorScheme light = schemeFromSeed(AppTheme::fallbackSeed, Brightness::light);
    const ColorScheme dark = schemeFromSeed(AppTheme::fallbackSeed, Brightness::dark);
    EXPECT_EQ(ThemePalette::light(), ThemePalette::light(light));
    EXPECT_EQ(ThemePalette::dark(), ThemePalette::dark(dark));
    EXPECT_EQ(ThemePalette::light().primary, roleColor(light.primary));
    EXPECT_EQ(ThemePalette::dark().surfaceContainerHighest,
              roleColor(dark.surfaceContainerHighest));
}

// The table shows the dark page and card take the fixed darkPageColor and darkCardColor in three
// of the four cases. They take the scheme's surface and surfaceContainer only when a scheme is
// given and adaptive is true. In every case the accents and surface come from the scheme, or from
// the fallback seed's scheme when none is given.
TEST(ThemePaletteTest, DarkThemeKeepsTheSchemesOwnSurfacesOnlyWhenAdaptiveWithAScheme) {
    const ColorScheme accent = schemeFromSeed(accentBlue, Brightness::dark);
    const QColor fixedPage = QColor::fromRgba(ThemePalette::darkPageColor);
    const QColor fixedCard = QColor::fromRgba(ThemePalette::darkCardColor);
    struct Case {
        const char* what;
        std::optional<ColorScheme> scheme;
        bool adaptive;
        QColor page, card;
    };
    const Case cases[] = {
        {"fallback", std::nullopt, false, fixedPage, fixedCard},
        {"fallback, adaptive", std::nullopt, true, fixedPage, fixedCard},
        {"accent", accent, false, fixedPage, fixedCard},
        {"accent, adaptive", accent, true, roleColor(accent.surface),
         roleColor(accent.surfaceContainer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ThemePalette palette = ThemePalette::dark(c.scheme, c.adaptive);
        EXPECT_EQ(palette.background, c.page);
        EXPECT_EQ(palette.canvas, c.page);
        EXPECT_EQ(palette.card, c.card);
        // With no scheme in the case, the palette is compared against the fallback seed's dark
        // scheme, which is what ThemePalette::dark uses in its place.
        const ColorScheme& scheme =
            c.scheme ? *c.scheme : schemeFromSeed(AppTheme::fallbackSeed, Brightness::dark);
        EXPECT_EQ(palette.primary, roleColor(scheme.primary)) << "the accents stay the scheme's";
        EXPECT_EQ(palette.surface, roleColor(scheme.surface));
    }
    // Unlike the dark theme, the light one takes the scheme's surface as its background whether or
    // not adaptive surfaces are on.
    EXPECT_EQ(ThemePalette::light(schemeFromSeed(accentBlue, Brightness::light)).background,
              roleColor(schemeFromSeed(accentBlue, Brightness::light).surface))
        << "the light theme always has the scheme's surfaces";
}

// Each case names a ThemePalette member through a pointer-to-member, the scheme role it must copy
// and the alpha it must carry. For example, input fill is surfaceContainerHighest at 0.55, about
// 140 of 255. Snack bar text is fixed opaque white rather than a scheme role.
TEST(ThemePaletteTest, SharedStylingTakesItsColoursFromTheScheme) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        const ColorScheme s = schemeFromSeed(accentBlue, brightness);
        const ThemePalette p =
            brightness == Brightness::dark ? ThemePalette::dark(s, true) : ThemePalette::light(s);
        struct Case {
            const char* what;
            QColor ThemePalette::*member;
            material::Argb role;
            double opacity;
        };
        const Case cases[] = {
            {"card surface tint", &ThemePalette::cardSurfaceTint, s.primary, 0.08},
            {"top bar background", &ThemePalette::topBarBackground, s.surface, 1},
            {"top bar foreground", &ThemePalette::topBarForeground, s.onSurface, 1},
            {"elevated button", &ThemePalette::elevatedButtonBackground, s.primary, 1},
            {"elevated button text", &ThemePalette::elevatedButtonForeground, s.onPrimary, 1},
            {"outlined button text", &ThemePalette::outlinedButtonForeground, s.primary, 1},
            {"outlined button border", &ThemePalette::outlinedButtonBorder, s.primary, 1},
            {"input fill", &ThemePalette::inputFill, s.surfaceContainerHighest, 0.55},
            {"input border", &ThemePalette::inputBorder, s.outlineVariant, 1},
            {"input focused border", &ThemePalette::inputFocusedBorder, s.primary, 1},
            {"switch thumb on", &ThemePalette::switchThumbOn, s.onPrimary, 1},
            {"switch thumb off", &ThemePalette::switchThumbOff, s.outline, 1},
            {"switch track on", &ThemePalette::switchTrackOn, s.primary, 1},
            {"switch track off", &ThemePalette::switchTrackOff, s.surfaceContainerHighest, 1},
            {"switch track outline on", &ThemePalette::switchTrackOutlineOn, s.primary, 0.6},
            {"switch track outline off", &ThemePalette::switchTrackOutlineOff, s.outline, 1},
            {"snack bar", &ThemePalette::snackBarBackground, s.primary, 1},
            {"snack bar text", &ThemePalette::snackBarForeground, 0xFFFFFFFF, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QColor color = p.*c.member;
            // rgb() drops alpha, so the colour and the opacity are checked separately. The 0.01
            // tolerance absorbs 8-bit alpha rounding: 0.08 × 255 = 20.4 is stored as 20, and 20 /
            // 255 ≈ 0.0784.
            EXPECT_EQ(color.rgb(), roleColor(c.role).rgb());
            EXPECT_NEAR(color.alphaF(), c.opacity, 0.01);
        }
    }
}

// A zero animation duration makes every palette change land at once, so palette() can be compared
// right after each step.
TEST_F(AppThemeTest, AccentSchemesRecolourEveryThemeAndTheirAbsenceBringsBackTheFallback) {
    AppTheme theme;
    theme.setAnimationDuration(0);
    theme.setMode(1);
    QSignalSpy changes(&theme, &AppTheme::changed);
    const AccentSchemes blue = accentSchemes(accentBlue);
    AppTheme::applyAccentSchemes(blue);
    EXPECT_TRUE(theme.hasAccentColor());
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(theme.palette(), ThemePalette::light(blue.light));

    theme.setMode(2);
    EXPECT_EQ(theme.palette(), ThemePalette::dark(blue.dark, true))
        << "the window's dark theme keeps the accent scheme's surfaces";
    // Turning adaptive surfaces off in dark mode sends the page back to the fixed darkPageColor,
    // even though the accent stays.
    theme.setAdaptiveSurfaces(false);
    EXPECT_EQ(theme.background(), QColor::fromRgba(ThemePalette::darkPageColor));

    AppTheme later;
    EXPECT_EQ(later.accentSchemes(), blue) << "a theme made later starts with the accent";

    // Clearing the static schemes takes the accent away from every instance. With mode still 2,
    // the palette returns to the default dark one.
    AppTheme::applyAccentSchemes({});
    EXPECT_FALSE(theme.hasAccentColor());
    EXPECT_EQ(theme.palette(), ThemePalette::dark());
    EXPECT_FALSE(later.hasAccentColor());
}

// Uses a 200 ms duration, so the new accent starts a blend. target() already holds the end
// palette. qWaitFor spins the event loop for up to 5 s of real time until the animation stops.
TEST_F(AppThemeTest, AnAccentChangeIsBlendedLikeAChangeOfMode) {
    AppTheme theme;
    theme.setMode(1);
    theme.setAnimationDuration(200);
    const AccentSchemes blue = accentSchemes(accentBlue);
    theme.setAccentSchemes(blue);
    EXPECT_TRUE(theme.isAnimating());
    EXPECT_EQ(theme.target(), ThemePalette::light(blue.light));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !theme.isAnimating(); }, 5000));
    EXPECT_EQ(theme.palette(), ThemePalette::light(blue.light));
}

// The stored mode reaches an already-built AppTheme through the controller. 0x10, 0x15, 0x12 is
// the fixed dark page colour pinned in the palette test above.
TEST_F(AppThemeTest, FollowsTheStoredModeFromTheController) {
    AppTheme theme;
    theme.setAnimationDuration(0);
    setStoredMode(R"({"themeMode": 2})");
    EXPECT_EQ(theme.mode(), 2);
    EXPECT_TRUE(theme.isDark());
    EXPECT_EQ(theme.background(), QColor(0x10, 0x15, 0x12));
    setStoredMode(R"({"themeMode": 1})");
    EXPECT_FALSE(theme.isDark());
    EXPECT_EQ(theme.background(), ThemePalette::light().background);
    // A stored value of 7, outside the known modes, is read back as mode 0.
    setStoredMode(R"({"themeMode": 7})");
    EXPECT_EQ(theme.mode(), 0) << "an unknown stored mode is system";
}

// While the mode is system, changing the application palette alone makes the theme dark and emits
// changed. An explicit mode 1 then overrides the dark system.
TEST_F(AppThemeTest, SystemModeFollowsThePaletteOfTheSystem) {
    QGuiApplication::setPalette(paletteWithWindow(Qt::white, Qt::black));
    AppTheme theme;
    theme.setAnimationDuration(0);
    EXPECT_FALSE(theme.isDark());
    QSignalSpy changes(&theme, &AppTheme::changed);
    QGuiApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x20), Qt::white));
    EXPECT_TRUE(theme.systemDark());
    EXPECT_TRUE(theme.isDark());
    EXPECT_GE(changes.count(), 1);

    theme.setMode(1);
    EXPECT_FALSE(theme.isDark()) << "a stored light mode wins over a dark system";
}

TEST_F(AppThemeTest, ChangeOfThemeBlendsTheColoursAndEndsOnTheTarget) {
    AppTheme theme;
    theme.setMode(1);
    // The second setMode(1) happens with a zero duration, and the ASSERT checks that the palette
    // has settled on light. That way the timed change below starts from a known palette.
    theme.setAnimationDuration(0);
    theme.setMode(1);
    ASSERT_EQ(theme.palette(), ThemePalette::light());
    theme.setAnimationDuration(200);
    theme.setMode(2);
    EXPECT_TRUE(theme.isAnimating());
    EXPECT_EQ(theme.target(), ThemePalette::dark());
    // Mid-animation the palette still differs from the target, which shows the blend starts from
    // the old colours rather than jumping.
    EXPECT_NE(theme.palette(), ThemePalette::dark()) << "the colours start where they were";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !theme.isAnimating(); }, 5000));
    EXPECT_EQ(theme.palette(), ThemePalette::dark());
}

// At t = 0 the blend gives a and at t = 1 it gives b. At 0.5 each channel lies within 1 of the
// integer mean of the two, and a t of 7 is clamped so the result equals b.
TEST(ThemeBlendTest, BlendGoesFromOnePaletteToTheOther) {
    const ThemePalette& a = ThemePalette::light();
    const ThemePalette& b = ThemePalette::dark();
    EXPECT_EQ(AppTheme::blend(a, b, 0).primary.rgba(), a.primary.rgba());
    EXPECT_EQ(AppTheme::blend(a, b, 1).background.rgba(), b.background.rgba());
    const QColor half = AppTheme::blend(a, b, 0.5).background;
    EXPECT_NEAR(half.red(), (a.background.red() + b.background.red()) / 2, 1);
    EXPECT_NEAR(half.green(), (a.background.green() + b.background.green()) / 2, 1);
    EXPECT_EQ(AppTheme::blend(a, b, 7).primary.rgba(), b.primary.rgba()) << "clamped to 0..1";
}

// tint replaces only the alpha. An opacity of 3 is clamped to fully opaque (255), not wrapped.
TEST(AppThemeTintTest, TintKeepsTheColourAndSetsTheOpacity) {
    AppTheme theme;
    const QColor tinted = theme.tint(QColor(0x3B, 0x69, 0x39), 0.24);
    EXPECT_EQ(tinted.rgb(), QColor(0x3B, 0x69, 0x39).rgb());
    EXPECT_NEAR(tinted.alphaF(), 0.24, 0.01);
    EXPECT_EQ(theme.tint(Qt::red, 3).alpha(), 255);
}

// LUMIVO_FONTS_DIR is a compile-time definition naming the bundled fonts folder. Besides returning
// the family names it registered, the call sets the application font, and this test does not
// restore it.
TEST(AppFontsTest, RegistersPoppinsAndMakesItTheApplicationFont) {
    const QStringList families = registerAppFonts(QStringLiteral(LUMIVO_FONTS_DIR));
    EXPECT_TRUE(families.contains(QStringLiteral("Poppins"))) << families.join(", ").toStdString();
    EXPECT_EQ(QGuiApplication::font().family(), QStringLiteral("Poppins"));
}

// An empty directory yields an empty family list.
TEST(AppFontsTest, MissingFolderRegistersNothing) {
    TempDir empty;
    EXPECT_TRUE(registerAppFonts(QString::fromStdString(empty.path().string())).isEmpty());
}

} // namespace
