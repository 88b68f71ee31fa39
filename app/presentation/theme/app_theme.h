#pragma once

#include "core/theme/material/color_scheme.h"
#include "core/theme/windows_dynamic_color_builder.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace lumivo {

// The colours of one theme: the roles of its colour scheme, the page, canvas and card colours
// (which the dark theme may replace with its fixed surfaces), and the colours of the shared
// styling of every control, which derive from the roles.
struct ThemePalette {
    // ---- the scheme's roles ----
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor inversePrimary;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant; // muted text and glyphs
    QColor inverseSurface;
    QColor inverseOnSurface;
    QColor outline;
    QColor outlineVariant; // dividers
    QColor shadow;
    QColor scrim;
    QColor surfaceTint;
    QColor onBackground;

    // ---- page, canvas and cards ----
    QColor background; // the page: the scheme's surface, or the fixed dark page colour
    QColor canvas;     // sheets and menus: as the page
    QColor card;       // the scheme's surface container, or the fixed dark card colour

    // ---- the shared styling ----
    QColor cardSurfaceTint;          // primary at 8 %
    QColor topBarBackground;         // surface
    QColor topBarForeground;         // on-surface (the title too)
    QColor elevatedButtonBackground; // primary
    QColor elevatedButtonForeground; // on-primary
    QColor outlinedButtonForeground; // primary
    QColor outlinedButtonBorder;     // primary
    QColor inputFill;                // surface container highest at 55 %
    QColor inputBorder;              // outline-variant
    QColor inputFocusedBorder;       // primary
    QColor switchThumbOn;            // on-primary
    QColor switchThumbOff;           // outline
    QColor switchTrackOn;            // primary
    QColor switchTrackOff;           // surface container highest
    QColor switchTrackOutlineOn;     // primary at 60 %
    QColor switchTrackOutlineOff;    // outline
    QColor snackBarBackground;       // primary
    QColor snackBarForeground;       // white: content and action text

    // The fixed surfaces of the dark theme without an accent scheme.
    static constexpr QRgb darkPageColor = 0xFF101512;
    static constexpr QRgb darkCardColor = 0xFF171D19;

    // The light theme of the scheme; without one, of the fallback seed's light scheme.
    static ThemePalette light(const std::optional<ColorScheme>& scheme = std::nullopt);
    // The dark theme of the scheme; without one, of the fallback seed's dark scheme. Its page,
    // canvas and cards take the fixed dark surfaces unless `adaptiveSurfaces` is set and a
    // scheme is given, in which case the scheme's own surfaces stay.
    static ThemePalette dark(const std::optional<ColorScheme>& scheme = std::nullopt,
                             bool adaptiveSurfaces = false);
    // Every role and styling colour taken from a scheme, with the scheme's own surfaces.
    static ThemePalette fromScheme(const ColorScheme& scheme);

    // Every colour member, for blending and comparing.
    static const std::array<QColor ThemePalette::*, 57>& colorMembers();

    bool operator==(const ThemePalette&) const = default;
};

// Whether the dark theme applies: the stored mode, or the system's brightness for `system`.
// Modes follow ThemeMode: 0 system, 1 light, 2 dark; anything else counts as system.
bool themeIsDark(int mode, bool systemIsDark);

// The theme in force, for the views: the colours and the font family. It follows the theme
// controller's mode, in system mode the desktop's stated light/dark preference (else the
// brightness of the system's palette), and the accent
// schemes grown from the system's accent colour (see applyAccentSchemes); without accent
// schemes both themes grow from the fallback seed. A change of theme blends the colours over
// 200 ms. One per QML engine.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY changed)
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    // Whether the dark theme keeps an accent scheme's own surfaces (true for the main window).
    Q_PROPERTY(bool adaptiveSurfaces READ adaptiveSurfaces WRITE setAdaptiveSurfaces NOTIFY changed)
    // Whether the colours grow from the system's accent colour (else from the fallback seed).
    Q_PROPERTY(bool hasAccentColor READ hasAccentColor NOTIFY changed)
    Q_PROPERTY(
        int animationDuration READ animationDuration WRITE setAnimationDuration NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY changed)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY changed)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY changed)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY changed)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
    Q_PROPERTY(QColor inverseOnSurface READ inverseOnSurface NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY changed)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY changed)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY changed)
    Q_PROPERTY(QColor cardSurfaceTint READ cardSurfaceTint NOTIFY changed)
    Q_PROPERTY(QColor topBarBackground READ topBarBackground NOTIFY changed)
    Q_PROPERTY(QColor topBarForeground READ topBarForeground NOTIFY changed)
    Q_PROPERTY(QColor elevatedButtonBackground READ elevatedButtonBackground NOTIFY changed)
    Q_PROPERTY(QColor elevatedButtonForeground READ elevatedButtonForeground NOTIFY changed)
    Q_PROPERTY(QColor outlinedButtonForeground READ outlinedButtonForeground NOTIFY changed)
    Q_PROPERTY(QColor outlinedButtonBorder READ outlinedButtonBorder NOTIFY changed)
    Q_PROPERTY(QColor inputFill READ inputFill NOTIFY changed)
    Q_PROPERTY(QColor inputBorder READ inputBorder NOTIFY changed)
    Q_PROPERTY(QColor inputFocusedBorder READ inputFocusedBorder NOTIFY changed)
    Q_PROPERTY(QColor switchThumbOn READ switchThumbOn NOTIFY changed)
    Q_PROPERTY(QColor switchThumbOff READ switchThumbOff NOTIFY changed)
    Q_PROPERTY(QColor switchTrackOn READ switchTrackOn NOTIFY changed)
    Q_PROPERTY(QColor switchTrackOff READ switchTrackOff NOTIFY changed)
    Q_PROPERTY(QColor switchTrackOutlineOn READ switchTrackOutlineOn NOTIFY changed)
    Q_PROPERTY(QColor switchTrackOutlineOff READ switchTrackOutlineOff NOTIFY changed)
    Q_PROPERTY(QColor snackBarBackground READ snackBarBackground NOTIFY changed)
    Q_PROPERTY(QColor snackBarForeground READ snackBarForeground NOTIFY changed)
    // The message bar of an error: red in both themes.
    Q_PROPERTY(QColor snackBarErrorBackground READ snackBarErrorBackground CONSTANT)
    // The shared styling's shapes, in logical pixels.
    Q_PROPERTY(int cardRadius MEMBER _cardRadius CONSTANT)
    Q_PROPERTY(int buttonRadius MEMBER _buttonRadius CONSTANT)
    Q_PROPERTY(int buttonPaddingHorizontal MEMBER _buttonPaddingHorizontal CONSTANT)
    Q_PROPERTY(int buttonPaddingVertical MEMBER _buttonPaddingVertical CONSTANT)
    Q_PROPERTY(int inputRadius MEMBER _inputRadius CONSTANT)
    Q_PROPERTY(double inputFocusedBorderWidth MEMBER _inputFocusedBorderWidth CONSTANT)
    Q_PROPERTY(int snackBarRadius MEMBER _snackBarRadius CONSTANT)
    Q_PROPERTY(int topBarTitleSize MEMBER _topBarTitleSize CONSTANT)
    Q_PROPERTY(int topBarTitleWeight MEMBER _topBarTitleWeight CONSTANT)

public:
    static constexpr const char* fontFamilyName = "Poppins";
    static constexpr unsigned fallbackSeed = 0xFF4CAF50;
    // A red deep enough for the bar's white text to read (about 5:1).
    static constexpr QRgb errorMessageColor = 0xFFD32F2F;

    // Starts from the theme controller's mode, the system's palette and the accent schemes
    // in force, and follows all three.
    explicit AppTheme(QObject* parent = nullptr);
    static AppTheme* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Hands the accent schemes (from the accent-colour builder) to every theme object of the
    // process, now and to come.
    static void applyAccentSchemes(const AccentSchemes& schemes);
    // Hands the desktop's stated light/dark preference to every theme object, present and
    // to come; nothing means the desktop does not say, and the toolkit palette's
    // brightness decides.
    static void applySystemDarkPreference(std::optional<bool> dark);

    int mode() const { return _mode; }
    void setMode(int mode);
    bool systemDark() const { return _systemDark; }
    void setSystemDark(bool dark);
    bool isDark() const;
    bool adaptiveSurfaces() const { return _adaptiveSurfaces; }
    void setAdaptiveSurfaces(bool adaptive);
    const AccentSchemes& accentSchemes() const { return _accent; }
    void setAccentSchemes(const AccentSchemes& schemes);
    // Detaches this theme from the stored mode and the accent colour: from now on it shows
    // `scheme` (the fallback seed's without one) in the dark variant when `dark` says so, or
    // at the system's brightness when `dark` is unset. Changes still blend. For the break on
    // an additional display, whose host gives its colours.
    void setOwnTheme(std::optional<bool> dark, std::optional<ColorScheme> scheme);
    bool hasOwnTheme() const { return _own.has_value(); }
    bool hasAccentColor() const { return _accent.light.has_value() || _accent.dark.has_value(); }
    // The palette of the theme in force, and the colours on screen (between the two while
    // a change is animated).
    const ThemePalette& target() const { return _target; }
    const ThemePalette& palette() const { return _shown; }
    bool isAnimating() const;
    int animationDuration() const { return _animationDuration; }
    void setAnimationDuration(int milliseconds);
    QString fontFamily() const { return QString::fromLatin1(fontFamilyName); }

    QColor primary() const { return palette().primary; }
    QColor onPrimary() const { return palette().onPrimary; }
    QColor primaryContainer() const { return palette().primaryContainer; }
    QColor onPrimaryContainer() const { return palette().onPrimaryContainer; }
    QColor secondaryContainer() const { return palette().secondaryContainer; }
    QColor onSecondaryContainer() const { return palette().onSecondaryContainer; }
    QColor background() const { return palette().background; }
    QColor onSurface() const { return palette().onSurface; }
    QColor onSurfaceVariant() const { return palette().onSurfaceVariant; }
    QColor outline() const { return palette().outline; }
    QColor outlineVariant() const { return palette().outlineVariant; }
    QColor card() const { return palette().card; }
    QColor surfaceContainerHighest() const { return palette().surfaceContainerHighest; }
    QColor error() const { return palette().error; }
    QColor onError() const { return palette().onError; }
    QColor secondary() const { return palette().secondary; }
    QColor onSecondary() const { return palette().onSecondary; }
    QColor tertiary() const { return palette().tertiary; }
    QColor onTertiary() const { return palette().onTertiary; }
    QColor tertiaryContainer() const { return palette().tertiaryContainer; }
    QColor onTertiaryContainer() const { return palette().onTertiaryContainer; }
    QColor errorContainer() const { return palette().errorContainer; }
    QColor onErrorContainer() const { return palette().onErrorContainer; }
    QColor inversePrimary() const { return palette().inversePrimary; }
    QColor surface() const { return palette().surface; }
    QColor surfaceDim() const { return palette().surfaceDim; }
    QColor surfaceBright() const { return palette().surfaceBright; }
    QColor surfaceContainerLowest() const { return palette().surfaceContainerLowest; }
    QColor surfaceContainerLow() const { return palette().surfaceContainerLow; }
    QColor surfaceContainer() const { return palette().surfaceContainer; }
    QColor surfaceContainerHigh() const { return palette().surfaceContainerHigh; }
    QColor surfaceVariant() const { return palette().surfaceVariant; }
    QColor inverseSurface() const { return palette().inverseSurface; }
    QColor inverseOnSurface() const { return palette().inverseOnSurface; }
    QColor shadow() const { return palette().shadow; }
    QColor scrim() const { return palette().scrim; }
    QColor surfaceTint() const { return palette().surfaceTint; }
    QColor onBackground() const { return palette().onBackground; }
    QColor canvas() const { return palette().canvas; }
    QColor cardSurfaceTint() const { return palette().cardSurfaceTint; }
    QColor topBarBackground() const { return palette().topBarBackground; }
    QColor topBarForeground() const { return palette().topBarForeground; }
    QColor elevatedButtonBackground() const { return palette().elevatedButtonBackground; }
    QColor elevatedButtonForeground() const { return palette().elevatedButtonForeground; }
    QColor outlinedButtonForeground() const { return palette().outlinedButtonForeground; }
    QColor outlinedButtonBorder() const { return palette().outlinedButtonBorder; }
    QColor inputFill() const { return palette().inputFill; }
    QColor inputBorder() const { return palette().inputBorder; }
    QColor inputFocusedBorder() const { return palette().inputFocusedBorder; }
    QColor switchThumbOn() const { return palette().switchThumbOn; }
    QColor switchThumbOff() const { return palette().switchThumbOff; }
    QColor switchTrackOn() const { return palette().switchTrackOn; }
    QColor switchTrackOff() const { return palette().switchTrackOff; }
    QColor switchTrackOutlineOn() const { return palette().switchTrackOutlineOn; }
    QColor switchTrackOutlineOff() const { return palette().switchTrackOutlineOff; }
    QColor snackBarBackground() const { return palette().snackBarBackground; }
    QColor snackBarForeground() const { return palette().snackBarForeground; }
    QColor snackBarErrorBackground() const { return QColor::fromRgba(errorMessageColor); }

    // A colour at an opacity, for state layers and tinted backgrounds.
    Q_INVOKABLE QColor tint(const QColor& color, double opacity) const;

    // The system's brightness as Qt's palette tells it: window darker than its text.
    static bool systemPaletteIsDark();
    // The palette a fraction t (0..1) of the way from one to the other.
    static ThemePalette blend(const ThemePalette& from, const ThemePalette& to, double t);

signals:
    void changed();

private:
    ThemePalette _computeTarget() const;
    // Starts blending from the colours on screen to the target.
    void _retarget();

    int _mode = 0;
    bool _systemDark = false;
    bool _adaptiveSurfaces = true;
    AccentSchemes _accent;
    struct OwnTheme {
        std::optional<bool> dark;
        std::optional<ColorScheme> scheme;
        bool operator==(const OwnTheme&) const = default;
    };
    std::optional<OwnTheme> _own;
    int _animationDuration = 200;
    ThemePalette _target;
    ThemePalette _shown;
    ThemePalette _from;
    QVariantAnimation* _animation = nullptr;

    int _cardRadius = 20;
    int _buttonRadius = 12;
    int _buttonPaddingHorizontal = 24;
    int _buttonPaddingVertical = 12;
    int _inputRadius = 16;
    double _inputFocusedBorderWidth = 1.5;
    int _snackBarRadius = 12;
    int _topBarTitleSize = 20;
    int _topBarTitleWeight = 600;
};

} // namespace lumivo
