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

QPalette paletteWithWindow(const QColor& window, const QColor& text) {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Restores the application palette and the stored theme mode after a test.
class AppThemeTest : public ::testing::Test {
protected:
    AppThemeTest() : _original(QGuiApplication::palette()) {}
    ~AppThemeTest() override {
        QGuiApplication::setPalette(_original);
        setStoredMode("{}");
    }

    void setStoredMode(const std::string& json) {
        writeFile(_dir.path() / "preferences.json", json);
        PreferenceStore store(_dir.path() / "preferences.json");
        run(ThemeController::instance().load(store), _clock);
    }

private:
    QPalette _original;
    TempDir _dir;
    VirtualClock _clock;
};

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
    setStoredMode(R"({"themeMode": 7})");
    EXPECT_EQ(theme.mode(), 0) << "an unknown stored mode is system";
}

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
    theme.setAnimationDuration(0);
    theme.setMode(1);
    ASSERT_EQ(theme.palette(), ThemePalette::light());
    theme.setAnimationDuration(200);
    theme.setMode(2);
    EXPECT_TRUE(theme.isAnimating());
    EXPECT_EQ(theme.target(), ThemePalette::dark());
    EXPECT_NE(theme.palette(), ThemePalette::dark()) << "the colours start where they were";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !theme.isAnimating(); }, 5000));
    EXPECT_EQ(theme.palette(), ThemePalette::dark());
}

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

TEST(AppThemeTintTest, TintKeepsTheColourAndSetsTheOpacity) {
    AppTheme theme;
    const QColor tinted = theme.tint(QColor(0x3B, 0x69, 0x39), 0.24);
    EXPECT_EQ(tinted.rgb(), QColor(0x3B, 0x69, 0x39).rgb());
    EXPECT_NEAR(tinted.alphaF(), 0.24, 0.01);
    EXPECT_EQ(theme.tint(Qt::red, 3).alpha(), 255);
}

TEST(AppFontsTest, RegistersPoppinsAndMakesItTheApplicationFont) {
    const QStringList families = registerAppFonts(QStringLiteral(LUMIVO_FONTS_DIR));
    EXPECT_TRUE(families.contains(QStringLiteral("Poppins"))) << families.join(", ").toStdString();
    EXPECT_EQ(QGuiApplication::font().family(), QStringLiteral("Poppins"));
}

TEST(AppFontsTest, MissingFolderRegistersNothing) {
    TempDir empty;
    EXPECT_TRUE(registerAppFonts(QString::fromStdString(empty.path().string())).isEmpty());
}

} // namespace
