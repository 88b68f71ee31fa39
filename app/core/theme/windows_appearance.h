#pragma once

#include <cstdint>

namespace lumivo {

// The system's appearance as the module last read it. The host reports every change of
// colours, theme or related settings; each report starts a refresh.
class WindowsAppearance {
public:
    static WindowsAppearance& instance();

    // Bumped by every refresh; screens that depend on the appearance watch it.
    std::uint64_t revision() const { return _revision; }
    void refresh() { ++_revision; }

private:
    std::uint64_t _revision = 0;
};

} // namespace lumivo
