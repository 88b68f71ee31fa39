#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace lumivo {

// The colour roles the screens use, of one theme. Both themes grow from the fallback seed
// 0xFF4CAF50 by the Material 3 tonal-spot construction (see app_theme.cpp for the tones).
struct ThemePalette {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor background; // the page background (the scheme's surface)
    QColor onSurface;
    QColor onSurfaceVariant; // muted text and glyphs
    QColor outline;
    QColor outlineVariant; // dividers
    QColor card;
    QColor surfaceContainerHighest;
    QColor error;
    QColor onError;

    static const ThemePalette& light();
    // With the fixed dark surfaces: page 0xFF101512, cards 0xFF171D19.
    static const ThemePalette& dark();

    bool operator==(const ThemePalette&) const = default;
};

// Whether the dark theme applies: the stored mode, or the system's brightness for `system`.
// Modes follow ThemeMode: 0 system, 1 light, 2 dark; anything else counts as system.
bool themeIsDark(int mode, bool systemIsDark);

// The theme in force, for the views: the colour roles and the font family. It follows the
// theme controller's mode and, in system mode, the brightness of the system's palette. A
// change of theme blends the colours over 200 ms. One per QML engine.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY changed)
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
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

public:
    static constexpr const char* fontFamilyName = "Poppins";
    static constexpr unsigned fallbackSeed = 0xFF4CAF50;

    // Starts from the theme controller's mode and the system's palette and follows both.
    explicit AppTheme(QObject* parent = nullptr);
    static AppTheme* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    int mode() const { return _mode; }
    void setMode(int mode);
    bool systemDark() const { return _systemDark; }
    void setSystemDark(bool dark);
    bool isDark() const { return themeIsDark(_mode, _systemDark); }
    // The palette of the theme in force, and the colours on screen (between the two while
    // a change is animated).
    const ThemePalette& target() const {
        return isDark() ? ThemePalette::dark() : ThemePalette::light();
    }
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

    // A colour at an opacity, for state layers and tinted backgrounds.
    Q_INVOKABLE QColor tint(const QColor& color, double opacity) const;

    // The system's brightness as Qt's palette tells it: window darker than its text.
    static bool systemPaletteIsDark();
    // The palette a fraction t (0..1) of the way from one to the other.
    static ThemePalette blend(const ThemePalette& from, const ThemePalette& to, double t);

signals:
    void changed();

private:
    // Starts blending from the colours on screen to the target.
    void _retarget();

    int _mode = 0;
    bool _systemDark = false;
    int _animationDuration = 200;
    ThemePalette _shown;
    ThemePalette _from;
    QVariantAnimation* _animation = nullptr;
};

} // namespace lumivo
