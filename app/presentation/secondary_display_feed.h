#pragma once

#include "core/async/broadcast.h"
#include "core/async/observable.h"
#include "domain/models/desktop_break_presentation.h"
#include "platform/platform_components.h"
#include "presentation/theme/app_theme.h"

#include <QMetaObject>
#include <memory>
#include <optional>

namespace lumivo {

// Carries the break the coordinator publishes to the break windows of the other displays:
// when a presentation appears or changes they are shown it, in its map form with the colours
// of the theme in force (so that every display looks alike); when it goes they are closed. A
// change of the theme while a break is shown is handed on as a new state.
class SecondaryDisplayFeed {
public:
    SecondaryDisplayFeed(Observable<std::optional<DesktopBreakPresentation>>& presentation,
                         SecondaryDisplayBreaks& displays);
    ~SecondaryDisplayFeed();
    SecondaryDisplayFeed(const SecondaryDisplayFeed&) = delete;
    SecondaryDisplayFeed& operator=(const SecondaryDisplayFeed&) = delete;

    // The colours of a theme palette as the other displays take them: the page colour as
    // their surface.
    static DesktopBreakTheme themeOf(const ThemePalette& palette, bool dark);

private:
    void _send();

    Observable<std::optional<DesktopBreakPresentation>>& _presentation;
    SecondaryDisplayBreaks& _displays;
    // Follows the same mode, brightness and accent colour as the views' themes.
    std::unique_ptr<AppTheme> _theme;
    Subscription _subscription;
    QMetaObject::Connection _themeConnection;
    std::optional<DesktopBreakPresentation> _sent;
};

} // namespace lumivo
