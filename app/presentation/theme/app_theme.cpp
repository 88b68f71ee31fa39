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

// Colour roles of the Material 3 tonal-spot scheme grown from the seed 0xFF4CAF50.
//
//   role                      light      dark
//   primary                   #3B6939    #A1D39A
//   onPrimary                 #FFFFFF    #0A390F
//   primaryContainer          #BCF0B4    #235024
//   onPrimaryContainer        #235024    #BCF0B4
//   secondaryContainer        #D5E8CF    #3B4B38
//   onSecondaryContainer      #3B4B38    #D5E8CF
//   surface (page)            #F7FBF1    #10140F -> fixed #101512
//   onSurface                 #191D17    #E0E4DB
//   onSurfaceVariant          #424940    #C2C9BD
//   outline                   #72796F    #8C9388
//   outlineVariant            #C2C9BD    #424940
//   surfaceContainer (cards)  #ECEFE6    #1D211B -> fixed #171D19
//   surfaceContainerHighest   #E0E4DB    #323630
//   error                     #BA1A1A    #FFB4AB
//   onError                   #FFFFFF    #690005
//
// Without an accent colour the dark theme keeps its fixed surfaces.
const ThemePalette lightPalette{
    .primary = QColor(0x3B, 0x69, 0x39),
    .onPrimary = QColor(0xFF, 0xFF, 0xFF),
    .primaryContainer = QColor(0xBC, 0xF0, 0xB4),
    .onPrimaryContainer = QColor(0x23, 0x50, 0x24),
    .secondaryContainer = QColor(0xD5, 0xE8, 0xCF),
    .onSecondaryContainer = QColor(0x3B, 0x4B, 0x38),
    .background = QColor(0xF7, 0xFB, 0xF1),
    .onSurface = QColor(0x19, 0x1D, 0x17),
    .onSurfaceVariant = QColor(0x42, 0x49, 0x40),
    .outline = QColor(0x72, 0x79, 0x6F),
    .outlineVariant = QColor(0xC2, 0xC9, 0xBD),
    .card = QColor(0xEC, 0xEF, 0xE6),
    .surfaceContainerHighest = QColor(0xE0, 0xE4, 0xDB),
    .error = QColor(0xBA, 0x1A, 0x1A),
    .onError = QColor(0xFF, 0xFF, 0xFF),
};

const ThemePalette darkPalette{
    .primary = QColor(0xA1, 0xD3, 0x9A),
    .onPrimary = QColor(0x0A, 0x39, 0x0F),
    .primaryContainer = QColor(0x23, 0x50, 0x24),
    .onPrimaryContainer = QColor(0xBC, 0xF0, 0xB4),
    .secondaryContainer = QColor(0x3B, 0x4B, 0x38),
    .onSecondaryContainer = QColor(0xD5, 0xE8, 0xCF),
    .background = QColor(0x10, 0x15, 0x12),
    .onSurface = QColor(0xE0, 0xE4, 0xDB),
    .onSurfaceVariant = QColor(0xC2, 0xC9, 0xBD),
    .outline = QColor(0x8C, 0x93, 0x88),
    .outlineVariant = QColor(0x42, 0x49, 0x40),
    .card = QColor(0x17, 0x1D, 0x19),
    .surfaceContainerHighest = QColor(0x32, 0x36, 0x30),
    .error = QColor(0xFF, 0xB4, 0xAB),
    .onError = QColor(0x69, 0x00, 0x05),
};

// Carries the process-wide sources (the theme controller, the system palette) to every
// theme object.
class ThemeSources final : public QObject {
public:
    static ThemeSources& instance() {
        static ThemeSources* sources = new ThemeSources;
        return *sources;
    }

    void add(AppTheme* theme) {
        std::erase_if(_themes, [](const QPointer<AppTheme>& t) { return t.isNull(); });
        _themes.emplace_back(theme);
        if (!_filtering && QCoreApplication::instance()) {
            QCoreApplication::instance()->installEventFilter(this);
            _filtering = true;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() &&
            (event->type() == QEvent::ApplicationPaletteChange ||
             event->type() == QEvent::ThemeChange)) {
            const bool dark = AppTheme::systemPaletteIsDark();
            for (const auto& theme : _themes)
                if (theme)
                    theme->setSystemDark(dark);
        }
        return false;
    }

private:
    ThemeSources() {
        ThemeController::instance().onChanged([this](ThemeMode mode) {
            for (const auto& theme : _themes)
                if (theme)
                    theme->setMode(int(mode));
        });
    }

    std::vector<QPointer<AppTheme>> _themes;
    bool _filtering = false;
};

} // namespace

const ThemePalette& ThemePalette::light() {
    return lightPalette;
}

const ThemePalette& ThemePalette::dark() {
    return darkPalette;
}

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

AppTheme::AppTheme(QObject* parent)
    : QObject(parent), _mode(int(ThemeController::instance().mode())),
      _systemDark(systemPaletteIsDark()), _animation(new QVariantAnimation(this)) {
    _shown = target();
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _shown = blend(_from, target(), value.toDouble());
        emit changed();
    });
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

void AppTheme::_retarget() {
    _animation->stop();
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

QColor AppTheme::tint(const QColor& color, double opacity) const {
    QColor tinted = color;
    tinted.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return tinted;
}

ThemePalette AppTheme::blend(const ThemePalette& from, const ThemePalette& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const auto mix = [t](const QColor& a, const QColor& b) {
        const auto channel = [t](float x, float y) { return x + (y - x) * float(t); };
        return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                                channel(a.blueF(), b.blueF()), channel(a.alphaF(), b.alphaF()));
    };
    ThemePalette out;
    out.primary = mix(from.primary, to.primary);
    out.onPrimary = mix(from.onPrimary, to.onPrimary);
    out.primaryContainer = mix(from.primaryContainer, to.primaryContainer);
    out.onPrimaryContainer = mix(from.onPrimaryContainer, to.onPrimaryContainer);
    out.secondaryContainer = mix(from.secondaryContainer, to.secondaryContainer);
    out.onSecondaryContainer = mix(from.onSecondaryContainer, to.onSecondaryContainer);
    out.background = mix(from.background, to.background);
    out.onSurface = mix(from.onSurface, to.onSurface);
    out.onSurfaceVariant = mix(from.onSurfaceVariant, to.onSurfaceVariant);
    out.outline = mix(from.outline, to.outline);
    out.outlineVariant = mix(from.outlineVariant, to.outlineVariant);
    out.card = mix(from.card, to.card);
    out.surfaceContainerHighest = mix(from.surfaceContainerHighest, to.surfaceContainerHighest);
    out.error = mix(from.error, to.error);
    out.onError = mix(from.onError, to.onError);
    return out;
}

bool AppTheme::systemPaletteIsDark() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

} // namespace lumivo
