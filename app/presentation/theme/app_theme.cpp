/*
 * Builds the application's colour palettes from colour schemes and animates between them.
 * ThemeSources, a process-wide object, holds the shared inputs: the mode from ThemeController, the
 * system's dark preference and the accent schemes. It pushes every change to each live AppTheme.
 * Each AppTheme combines those inputs, or its own override from setOwnTheme, in _computeTarget to
 * choose a light or dark ThemePalette. _retarget then either jumps to that palette or runs a
 * QVariantAnimation from the palette on screen, blending every colour member on each frame and
 * emitting changed.
 */
#include "presentation/theme/app_theme.h"

#include "core/theme/theme_controller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>
#include <algorithm>
#include <vector>

namespace lumivo {
namespace {

// The scheme's packed colour is read directly as a QRgb, alpha included.
QColor colorOf(material::Argb argb) {
    return QColor::fromRgba(QRgb(argb));
}

// Replaces the alpha rather than scaling it, so 0.08 yields 8% opacity whatever the colour's own
// alpha was.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

// Built once on first use from AppTheme::fallbackSeed, with one scheme per brightness. Every
// palette made without a scheme shares these two.
const ColorScheme& fallbackScheme(Brightness brightness) {
    static const ColorScheme light = schemeFromSeed(AppTheme::fallbackSeed, Brightness::light);
    static const ColorScheme dark = schemeFromSeed(AppTheme::fallbackSeed, Brightness::dark);
    return brightness == Brightness::dark ? dark : light;
}

// Carries the process-wide sources (the theme controller, the system palette) to every
// theme object.
class ThemeSources final : public QObject {
public:
    // Created on first use and never destroyed. Every AppTheme registers with this one object.
    static ThemeSources& instance() {
        static ThemeSources* sources = new ThemeSources;
        return *sources;
    }

    const AccentSchemes& accent() const { return _accent; }

    // The system's light/dark preference where the desktop states it, else the brightness of
    // the toolkit's palette.
    bool systemDark() const { return _statedDark.value_or(AppTheme::systemPaletteIsDark()); }

    // A stated preference overrides the palette-based guess, and nullopt returns to that guess.
    // Every registered theme is updated at once.
    void setStatedDark(std::optional<bool> dark) {
        _statedDark = dark;
        _applySystemDark();
    }

    // The schemes are stored for themes created later, whose constructor reads accent(), and
    // pushed to every live theme. setAccentSchemes ignores schemes equal to the current ones.
    void setAccent(const AccentSchemes& schemes) {
        _accent = schemes;
        for (const auto& theme : _themes)
            if (theme)
                theme->setAccentSchemes(schemes);
    }

    // Null pointers left by destroyed themes are pruned on each add. The application event filter
    // is installed once, and only when a QCoreApplication already exists.
    void add(AppTheme* theme) {
        std::erase_if(_themes, [](const QPointer<AppTheme>& t) { return t.isNull(); });
        _themes.emplace_back(theme);
        if (!_filtering && QCoreApplication::instance()) {
            QCoreApplication::instance()->installEventFilter(this);
            _filtering = true;
        }
    }

protected:
    // Reacts only to palette and theme changes of the application object itself. Returning false
    // lets every event continue on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() &&
            (event->type() == QEvent::ApplicationPaletteChange ||
             event->type() == QEvent::ThemeChange))
            _applySystemDark();
        return false;
    }

private:
    // The mode is handed to each live theme as an int; setMode ignores a mode that has not
    // changed.
    ThemeSources() {
        ThemeController::instance().onChanged([this](ThemeMode mode) {
            for (const auto& theme : _themes)
                if (theme)
                    theme->setMode(int(mode));
        });
    }

    // Reads the preference once and gives it to every live theme. setSystemDark ignores a theme
    // already at that value.
    void _applySystemDark() {
        const bool dark = systemDark();
        for (const auto& theme : _themes)
            if (theme)
                theme->setSystemDark(dark);
    }

    // Guarded pointers, so a destroyed theme reads as null here instead of dangling.
    std::vector<QPointer<AppTheme>> _themes;
    AccentSchemes _accent;
    std::optional<bool> _statedDark;
    // Whether the application event filter has been installed.
    bool _filtering = false;
};

} // namespace

// Every colour of the palette is in colorMembers().
static_assert(sizeof(ThemePalette) == 57 * sizeof(QColor));

// Lets blend walk every colour without naming each one. Adding a QColor member to ThemePalette
// breaks the static_assert until this list and its count of 57 are updated.
const std::array<QColor ThemePalette::*, 57>& ThemePalette::colorMembers() {
    static const std::array<QColor ThemePalette::*, 57> members{
        &ThemePalette::primary,
        &ThemePalette::onPrimary,
        &ThemePalette::primaryContainer,
        &ThemePalette::onPrimaryContainer,
        &ThemePalette::secondaryContainer,
        &ThemePalette::onSecondaryContainer,
        &ThemePalette::background,
        &ThemePalette::onSurface,
        &ThemePalette::onSurfaceVariant,
        &ThemePalette::outline,
        &ThemePalette::outlineVariant,
        &ThemePalette::card,
        &ThemePalette::surfaceContainerHighest,
        &ThemePalette::error,
        &ThemePalette::onError,
        &ThemePalette::secondary,
        &ThemePalette::onSecondary,
        &ThemePalette::tertiary,
        &ThemePalette::onTertiary,
        &ThemePalette::tertiaryContainer,
        &ThemePalette::onTertiaryContainer,
        &ThemePalette::errorContainer,
        &ThemePalette::onErrorContainer,
        &ThemePalette::inversePrimary,
        &ThemePalette::surface,
        &ThemePalette::surfaceDim,
        &ThemePalette::surfaceBright,
        &ThemePalette::surfaceContainerLowest,
        &ThemePalette::surfaceContainerLow,
        &ThemePalette::surfaceContainer,
        &ThemePalette::surfaceContainerHigh,
        &ThemePalette::surfaceVariant,
        &ThemePalette::inverseSurface,
        &ThemePalette::inverseOnSurface,
        &ThemePalette::shadow,
        &ThemePalette::scrim,
        &ThemePalette::surfaceTint,
        &ThemePalette::onBackground,
        &ThemePalette::canvas,
        &ThemePalette::cardSurfaceTint,
        &ThemePalette::topBarBackground,
        &ThemePalette::topBarForeground,
        &ThemePalette::elevatedButtonBackground,
        &ThemePalette::elevatedButtonForeground,
        &ThemePalette::outlinedButtonForeground,
        &ThemePalette::outlinedButtonBorder,
        &ThemePalette::inputFill,
        &ThemePalette::inputBorder,
        &ThemePalette::inputFocusedBorder,
        &ThemePalette::switchThumbOn,
        &ThemePalette::switchThumbOff,
        &ThemePalette::switchTrackOn,
        &ThemePalette::switchTrackOff,
        &ThemePalette::switchTrackOutlineOn,
        &ThemePalette::switchTrackOutlineOff,
        &ThemePalette::snackBarBackground,
        &ThemePalette::snackBarForeground,
    };
    return members;
}

// Copies each scheme role one to one, then derives the remaining roles from the copied ones, so
// that order matters. For example, cardSurfaceTint is primary at alpha 0.08 and inputFill is
// surfaceContainerHighest at alpha 0.55.
ThemePalette ThemePalette::fromScheme(const ColorScheme& s) {
    ThemePalette p;
    p.primary = colorOf(s.primary);
    p.onPrimary = colorOf(s.onPrimary);
    p.primaryContainer = colorOf(s.primaryContainer);
    p.onPrimaryContainer = colorOf(s.onPrimaryContainer);
    p.inversePrimary = colorOf(s.inversePrimary);
    p.secondary = colorOf(s.secondary);
    p.onSecondary = colorOf(s.onSecondary);
    p.secondaryContainer = colorOf(s.secondaryContainer);
    p.onSecondaryContainer = colorOf(s.onSecondaryContainer);
    p.tertiary = colorOf(s.tertiary);
    p.onTertiary = colorOf(s.onTertiary);
    p.tertiaryContainer = colorOf(s.tertiaryContainer);
    p.onTertiaryContainer = colorOf(s.onTertiaryContainer);
    p.error = colorOf(s.error);
    p.onError = colorOf(s.onError);
    p.errorContainer = colorOf(s.errorContainer);
    p.onErrorContainer = colorOf(s.onErrorContainer);
    p.surface = colorOf(s.surface);
    p.surfaceDim = colorOf(s.surfaceDim);
    p.surfaceBright = colorOf(s.surfaceBright);
    p.surfaceContainerLowest = colorOf(s.surfaceContainerLowest);
    p.surfaceContainerLow = colorOf(s.surfaceContainerLow);
    p.surfaceContainer = colorOf(s.surfaceContainer);
    p.surfaceContainerHigh = colorOf(s.surfaceContainerHigh);
    p.surfaceContainerHighest = colorOf(s.surfaceContainerHighest);
    p.onSurface = colorOf(s.onSurface);
    p.surfaceVariant = colorOf(s.surfaceVariant);
    p.onSurfaceVariant = colorOf(s.onSurfaceVariant);
    p.inverseSurface = colorOf(s.inverseSurface);
    p.inverseOnSurface = colorOf(s.inverseOnSurface);
    p.outline = colorOf(s.outline);
    p.outlineVariant = colorOf(s.outlineVariant);
    p.shadow = colorOf(s.shadow);
    p.scrim = colorOf(s.scrim);
    p.surfaceTint = colorOf(s.surfaceTint);
    p.onBackground = colorOf(s.onBackground);

    // The page, canvas and card colours start from the scheme's surface roles; ThemePalette::dark
    // may replace them with fixed colours.
    p.background = p.surface;
    p.canvas = p.surface;
    p.card = p.surfaceContainer;

    p.cardSurfaceTint = withOpacity(p.primary, 0.08);
    p.topBarBackground = p.surface;
    p.topBarForeground = p.onSurface;
    p.elevatedButtonBackground = p.primary;
    p.elevatedButtonForeground = p.onPrimary;
    p.outlinedButtonForeground = p.primary;
    p.outlinedButtonBorder = p.primary;
    p.inputFill = withOpacity(p.surfaceContainerHighest, 0.55);
    p.inputBorder = p.outlineVariant;
    p.inputFocusedBorder = p.primary;
    p.switchThumbOn = p.onPrimary;
    p.switchThumbOff = p.outline;
    p.switchTrackOn = p.primary;
    p.switchTrackOff = p.surfaceContainerHighest;
    p.switchTrackOutlineOn = withOpacity(p.primary, 0.60);
    p.switchTrackOutlineOff = p.outline;
    p.snackBarBackground = p.primary;
    // Snack bar text is plain white in both brightnesses and is not taken from the scheme.
    p.snackBarForeground = QColor(Qt::white);
    return p;
}

ThemePalette ThemePalette::light(const std::optional<ColorScheme>& scheme) {
    return fromScheme(scheme ? *scheme : fallbackScheme(Brightness::light));
}

// The fixed darkPageColor and darkCardColor apply unless adaptive surfaces are requested and a
// scheme is given. So adaptiveSurfaces set to true with no scheme still uses the fixed colours.
ThemePalette ThemePalette::dark(const std::optional<ColorScheme>& scheme, bool adaptiveSurfaces) {
    ThemePalette p = fromScheme(scheme ? *scheme : fallbackScheme(Brightness::dark));
    if (!adaptiveSurfaces || !scheme) {
        p.background = QColor::fromRgba(darkPageColor);
        p.canvas = QColor::fromRgba(darkPageColor);
        p.card = QColor::fromRgba(darkCardColor);
    }
    return p;
}

// The light and dark modes force the answer. Any other value, including one outside ThemeMode,
// follows the system.
bool themeIsDark(int mode, bool systemIsDark) {
    switch (mode) {
    case int(ThemeMode::light):
        return false;
    case int(ThemeMode::dark):
        return true;
    default:
        return systemIsDark;
    }
}

// Reads the shared inputs at once so that a theme made later starts in step. It shows its target
// immediately without animating, and only then registers to receive later changes.
AppTheme::AppTheme(QObject* parent)
    : QObject(parent), _mode(int(ThemeController::instance().mode())),
      _systemDark(ThemeSources::instance().systemDark()),
      _accent(ThemeSources::instance().accent()), _animation(new QVariantAnimation(this)) {
    _target = _computeTarget();
    _shown = _target;
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each frame blends from the palette that was on screen when retargeting began toward the
    // current target, with t eased from 0 to 1.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _shown = blend(_from, target(), value.toDouble());
        emit changed();
    });
    // The final step snaps exactly to the target.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        _shown = target();
        emit changed();
    });
    ThemeSources::instance().add(this);
}

AppTheme* AppTheme::create(QQmlEngine*, QJSEngine*) {
    // The engine owns its singleton and deletes it with itself.
    return new AppTheme;
}

void AppTheme::setMode(int mode) {
    if (mode == _mode)
        return;
    _mode = mode;
    _retarget();
}

void AppTheme::setSystemDark(bool dark) {
    if (dark == _systemDark)
        return;
    _systemDark = dark;
    _retarget();
}

void AppTheme::setAdaptiveSurfaces(bool adaptive) {
    if (adaptive == _adaptiveSurfaces)
        return;
    _adaptiveSurfaces = adaptive;
    _retarget();
}

void AppTheme::setAccentSchemes(const AccentSchemes& schemes) {
    if (schemes == _accent)
        return;
    _accent = schemes;
    _retarget();
}

void AppTheme::applyAccentSchemes(const AccentSchemes& schemes) {
    ThemeSources::instance().setAccent(schemes);
}

void AppTheme::applySystemDarkPreference(std::optional<bool> dark) {
    ThemeSources::instance().setStatedDark(dark);
}

// An own theme with no dark choice follows the system and ignores the app-wide mode.
bool AppTheme::isDark() const {
    if (_own)
        return _own->dark.value_or(_systemDark);
    return themeIsDark(_mode, _systemDark);
}

// Passing nullopt for both still sets an own theme. Its brightness then follows the system, and
// its colours come from the fallback scheme instead of the accent.
void AppTheme::setOwnTheme(std::optional<bool> dark, std::optional<ColorScheme> scheme) {
    OwnTheme own{dark, scheme};
    if (_own == own)
        return;
    _own = own;
    _retarget();
}

// An own theme's scheme replaces the accent entirely. Otherwise the accent's light or dark scheme
// is used, matching the chosen brightness.
ThemePalette AppTheme::_computeTarget() const {
    if (_own)
        return isDark() ? ThemePalette::dark(_own->scheme, _adaptiveSurfaces)
                        : ThemePalette::light(_own->scheme);
    return isDark() ? ThemePalette::dark(_accent.dark, _adaptiveSurfaces)
                    : ThemePalette::light(_accent.light);
}

// A negative duration counts as 0, which makes later retargets jump instead of animating. A
// running animation keeps its old duration until the next retarget.
void AppTheme::setAnimationDuration(int milliseconds) {
    milliseconds = std::max(milliseconds, 0);
    if (milliseconds == _animationDuration)
        return;
    _animationDuration = milliseconds;
    emit changed();
}

bool AppTheme::isAnimating() const {
    return _animation->state() == QAbstractAnimation::Running;
}

// Stopping first means that a retarget during an animation starts from the blended colours
// currently on screen. For example, switching light to dark and back halfway through animates from
// the halfway palette to light over the full duration. changed is emitted on every path.
void AppTheme::_retarget() {
    _animation->stop();
    _target = _computeTarget();
    if (_shown == target()) {
        emit changed();
        return;
    }
    if (_animationDuration == 0) {
        _shown = target();
        emit changed();
        return;
    }
    _from = _shown;
    _animation->setDuration(_animationDuration);
    _animation->start();
    emit changed();
}

// Unlike withOpacity, this clamps first, so an opacity of 1.5 gives an opaque colour.
QColor AppTheme::tint(const QColor& color, double opacity) const {
    QColor tinted = color;
    tinted.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return tinted;
}

// Each RGBA channel is interpolated linearly as a float. With t = 0.5, black to white gives (0.5,
// 0.5, 0.5).
ThemePalette AppTheme::blend(const ThemePalette& from, const ThemePalette& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const auto mix = [t](const QColor& a, const QColor& b) {
        const auto channel = [t](float x, float y) { return x + (y - x) * float(t); };
        return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                                channel(a.blueF(), b.blueF()), channel(a.alphaF(), b.alphaF()));
    };
    ThemePalette out;
    for (QColor ThemePalette::*member : ThemePalette::colorMembers())
        out.*member = mix(from.*member, to.*member);
    return out;
}

// Without a QGuiApplication there is no palette to read, so light is assumed. The palette counts
// as dark when the window text is lighter than the window background.
bool AppTheme::systemPaletteIsDark() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

} // namespace lumivo
