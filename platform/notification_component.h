#pragma once

#include <qcoro/qcorotask.h>
#include <string>

namespace lumivo {

struct NotificationSound {
    std::string source;
    bool silent = false;
    bool loop = false;
};

struct DesktopNotification {
    int id = 0; // shown under the tag of the same number, without a group
    std::string title;
    std::string body;
    NotificationSound sound;
};

// The desktop's notification service for one application identity.
class NotificationComponent {
public:
    virtual ~NotificationComponent() = default;
    // True when notifications can be shown.
    virtual QCoro::Task<bool> initialize(std::string appName, std::string appId,
                                         std::string activatorId) = 0;
    virtual QCoro::Task<> show(DesktopNotification notification) = 0;
};

} // namespace lumivo
