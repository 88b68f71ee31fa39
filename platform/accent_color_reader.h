#pragma once

#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace lumivo {

// The system's accent colour and light/dark preference, as a platform component gives them.
class AccentColorReader {
public:
    virtual ~AccentColorReader() = default;
    // The accent colour as 0xAARRGGBB (alpha in bits 31-24, then red, green, blue), or nothing
    // when the system has none. May throw PlatformError when it cannot be read.
    virtual QCoro::Task<std::optional<std::uint32_t>> getAccentColor() = 0;
    // Whether the user prefers dark colours (true) or light ones (false); nothing when the
    // system does not say. May throw PlatformError when it cannot be read.
    virtual QCoro::Task<std::optional<bool>> prefersDark() = 0;
};

} // namespace lumivo
