#pragma once

#include "core/async/observable.h"

#include <cstdint>
#include <functional>

namespace lumivo {

// The system's appearance as the module last read it. The host reports every change of
// colours, theme or related settings; each report starts a refresh.
class WindowsAppearance {
public:
    static WindowsAppearance& instance();

    // Bumped by every refresh; screens that depend on the appearance watch it.
    std::uint64_t revision() const { return _revision.value(); }
    void refresh() { _revision.set(_revision.value() + 1); }
    // Called with the new revision at each refresh, until the subscription goes.
    [[nodiscard]] Subscription listen(std::function<void(std::uint64_t)> listener) {
        return _revision.listen(std::move(listener));
    }

private:
    Observable<std::uint64_t> _revision{0};
};

} // namespace lumivo
