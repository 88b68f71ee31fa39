/*
 * Turns the enumerator's displays into frames, one per display, with the primary flagged.
 * primaryDisplayIndex finds the primary through sameDisplay, and desktopDisplayFrames uses that
 * index or falls back to the first display.
 */
#include "application/desktop_display_frames.h"

namespace lumivo {

namespace {

bool sameDisplay(const Display& a, const Display& b) {
    // When both identifiers are present they alone decide. Otherwise name, full size and visible
    // position must all match.
    if (!a.id.empty() && !b.id.empty())
        return a.id == b.id;
    return a.name == b.name && a.size == b.size && a.visiblePosition == b.visiblePosition;
}

DesktopDisplayFrame frameOf(const Display& display, bool isPrimary) {
    const Point origin = display.visiblePosition.value_or(Point{});
    return {Rect::fromLTWH(origin.x, origin.y, display.size.width, display.size.height), isPrimary};
}

} // namespace

std::optional<std::size_t> primaryDisplayIndex(const Display& primary,
                                               const std::vector<Display>& displays) {
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (sameDisplay(primary, displays[i]))
            return i;
    return std::nullopt;
}

std::vector<DesktopDisplayFrame> desktopDisplayFrames(const Display& primary,
                                                      const std::vector<Display>& displays) {
    std::vector<DesktopDisplayFrame> frames;
    if (displays.empty()) {
        if (primary.size.width > 0 && primary.size.height > 0)
            frames.push_back(frameOf(primary, true));
        return frames;
    }
    // Without a match, index 0 makes the first display primary, so exactly one frame is flagged.
    const std::size_t primaryIndex = primaryDisplayIndex(primary, displays).value_or(0);
    frames.reserve(displays.size());
    for (std::size_t i = 0; i < displays.size(); ++i)
        frames.push_back(frameOf(displays[i], i == primaryIndex));
    return frames;
}

} // namespace lumivo
