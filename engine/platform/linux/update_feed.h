#pragma once

// What the updater component accepts as its feed, shared by the component and the engine's
// stand-in for it (which answers before the updater plugin is loaded).

#include "platform/platform_components.h"

#include <QString>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <string>

namespace lumivo::updates {

// The feed as a URL; throws PlatformError for one that is not https with a host.
inline QUrl parseFeedUrl(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty())
        throw PlatformError("The update feed must be an https URL: " + url);
    return parsed;
}

// Completes on a later turn of the event loop, as every call of the component does.
inline QCoro::Task<> nextTurn() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace lumivo::updates
