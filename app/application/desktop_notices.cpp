/*
 * Shows each kind of notice at most once per run through the notification component, filling the
 * id, title and body from noticeTexts and adding the warning sound, and writes a log line instead
 * of failing when the service cannot start or the show fails.
 */
#include "application/desktop_notices.h"

#include "core/diagnostics/diagnostics.h"
#include "data/services/desktop_warning_notifications.h"

namespace lumivo {

std::string noticeTexts::displayUncoveredBody(const std::string& display) {
    return "The break could not be shown on " + display + ". It shows on your other displays.";
}

QCoro::Task<> DesktopNotices::tellOnce(Notice notice, std::string detail) {
    // The notice is recorded before it is shown, so one that fails is not retried; with no
    // component nothing is recorded and wasTold stays false.
    if (!_notifications || !_told.insert(notice).second)
        co_return;
    DesktopNotification notification;
    if (notice == Notice::windowUnavailable) {
        notification.id = noticeTexts::windowUnavailableId;
        notification.title = noticeTexts::windowUnavailableTitle;
        notification.body = noticeTexts::windowUnavailableBody;
    } else {
        notification.id = noticeTexts::displayUncoveredId;
        notification.title = noticeTexts::displayUncoveredTitle;
        notification.body = noticeTexts::displayUncoveredBody(detail);
    }
    notification.sound = {.source = warningTexts::soundSource, .silent = false, .loop = false};
    try {
        // A false answer from initialize becomes an exception so that the same handler logs it.
        if (!co_await _notifications->initialize(warningTexts::appName, warningTexts::appId,
                                                 warningTexts::activatorId))
            throw std::runtime_error("no notification service");
        co_await _notifications->show(std::move(notification));
    } catch (...) {
        logDiagnostic("Notice \"" + notification.title +
                      "\" could not be shown: " + describeException(std::current_exception()));
    }
}

} // namespace lumivo
