/*
 * Builds tray menu items. Each item, separators included, takes the next id from one process-wide
 * atomic counter that starts at 1.
 */
#include "platform/platform_components.h"

#include <atomic>

namespace lumivo {

namespace {
int nextMenuItemId() {
    static std::atomic<int> next{1};
    return next++;
}
} // namespace

TrayMenuItem TrayMenuItem::item(std::string key, std::string label, bool disabled) {
    return TrayMenuItem{nextMenuItemId(), std::move(key), false, std::move(label), disabled};
}

TrayMenuItem TrayMenuItem::makeSeparator() {
    return TrayMenuItem{nextMenuItemId(), {}, true, {}, true};
}

} // namespace lumivo
