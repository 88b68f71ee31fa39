#pragma once

// What the updater component accepts as its feed, shared by the component and the engine's
// stand-in for it (which answers before the updater plugin is loaded).

#include "platform/platform_components.h"

#include <QString>
#include <QUrl>
#include <string>

namespace lumivo::updates {

// The feed as a URL; throws PlatformError for one that is not https with a host.
inline QUrl parseFeedUrl(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty())
        throw PlatformError("The update feed must be an https URL: " + url);
    return parsed;
}

} // namespace lumivo::updates
