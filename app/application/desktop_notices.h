#pragma once

#include "platform/notification_component.h"

#include <qcoro/qcorotask.h>
#include <set>
#include <string>

namespace lumivo {

// What the user is told once per run when the program cannot do what it should: a
// notification each, through the desktop's notification service. A notice already shown (or
// tried) is not shown again; one that cannot be shown is a line in the log.
class DesktopNotices {
public:
    enum class Notice {
        // The window cannot be made (its views do not load): no settings, no break screen.
        windowUnavailable,
        // A display's break window cannot be made; `detail` names the display.
        displayUncovered,
    };

    explicit DesktopNotices(NotificationComponent* notifications) : _notifications(notifications) {}

    // Shows the notice unless it was shown already in this run (for displayUncovered: for
    // any display). Never fails.
    QCoro::Task<> tellOnce(Notice notice, std::string detail = {});
    bool wasTold(Notice notice) const { return _told.contains(notice); }

private:
    NotificationComponent* _notifications;
    std::set<Notice> _told;
};

namespace noticeTexts {
inline constexpr const char* windowUnavailableTitle = "Lumivo Desktop cannot open its window";
inline constexpr const char* windowUnavailableBody =
    "Its screens did not load, so breaks cannot be shown. The timer goes on. Reinstalling "
    "Lumivo Desktop may fix this.";
inline constexpr const char* displayUncoveredTitle = "Lumivo break cannot cover every display";
std::string displayUncoveredBody(const std::string& display);
// Notification ids: the break warning has 1.
inline constexpr int windowUnavailableId = 2;
inline constexpr int displayUncoveredId = 3;
} // namespace noticeTexts

} // namespace lumivo
