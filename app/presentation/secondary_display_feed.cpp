/*
 * Mirrors the break that the coordinator publishes onto the other displays. The constructor
 * subscribes to the observable and to changes of a private AppTheme, and both paths lead into
 * _send. _send stamps the current theme colours onto the presentation and forwards it only when it
 * differs from the last one sent. When the presentation clears, it dismisses the displays.
 */
#include "presentation/secondary_display_feed.h"

#include "channels/value.h"

namespace lumivo {

SecondaryDisplayFeed::SecondaryDisplayFeed(
    Observable<std::optional<DesktopBreakPresentation>>& presentation,
    SecondaryDisplayBreaks& displays)
    : _presentation(presentation), _displays(displays), _theme(std::make_unique<AppTheme>()) {
    _subscription =
        _presentation.listen([this](const std::optional<DesktopBreakPresentation>&) { _send(); });
    // Every frame of a theme change notifies; only a new target is sent on.
    _themeConnection = QObject::connect(_theme.get(), &AppTheme::changed, _theme.get(), [this] {
        if (_presentation.value())
            _send();
    });
    // A break that already exists at construction is sent here as well. _send's comparison with
    // _sent stops a repeat from reaching the displays.
    if (_presentation.value())
        _send();
}

// Disconnects both sources first, so neither can call _send while the members are being torn down.
SecondaryDisplayFeed::~SecondaryDisplayFeed() {
    QObject::disconnect(_themeConnection);
    _subscription.cancel();
}

DesktopBreakTheme SecondaryDisplayFeed::themeOf(const ThemePalette& palette, bool dark) {
    DesktopBreakTheme theme;
    theme.isDark = dark;
    theme.primary = palette.primary.rgba();
    theme.onPrimary = palette.onPrimary.rgba();
    theme.surface = palette.background.rgba();
    theme.onSurface = palette.onSurface.rgba();
    theme.onSurfaceVariant = palette.onSurfaceVariant.rgba();
    theme.outline = palette.outline.rgba();
    theme.outlineVariant = palette.outlineVariant.rgba();
    return theme;
}

void SecondaryDisplayFeed::_send() {
    std::optional<DesktopBreakPresentation> next = _presentation.value();
    if (!next) {
        // Dismisses only once. A cleared presentation arriving after a dismissal, or before
        // anything was ever sent, leaves the displays alone.
        if (_sent) {
            _sent.reset();
            _displays.dismiss();
        }
        return;
    }
    // The theme is stamped before the comparison, so a new target alone makes the presentation
    // differ from _sent. Animation frames share one target and compare equal.
    next->theme = themeOf(_theme->target(), _theme->isDark());
    if (next == _sent)
        return;
    _sent = next;
    _displays.present(next->toMap());
}

} // namespace lumivo
