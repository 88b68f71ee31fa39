#pragma once

#include "domain/models/display_layout.h"
#include "platform/platform_components.h"

#include <optional>
#include <vector>

namespace lumivo {

// The index of the first display that is the primary one, or none. Two displays are the
// same when both carry a non-empty identifier and the identifiers are equal; when either
// identifier is empty, when name, full size and visible position are all equal.
std::optional<std::size_t> primaryDisplayIndex(const Display& primary,
                                               const std::vector<Display>& displays);

// One frame per display, in the enumerator's order: at the visible position (the origin
// when a display reports none) with the display's full size. The primary display is the
// matching one, else the first.
//
// An enumerator that reports no display at all gets a frame for the primary display alone
// when that has an area. Without a usable primary either the result is empty: there is
// nothing to lay the break window out on, and the window keeps the screen it is on.
std::vector<DesktopDisplayFrame> desktopDisplayFrames(const Display& primary,
                                                      const std::vector<Display>& displays);

} // namespace lumivo
