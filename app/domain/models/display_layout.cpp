/*
 * Computes where the break window goes: the union of all display frames, plus the primary
 * display's area moved into that union's own coordinates.
 */
#include "domain/models/display_layout.h"

namespace lumivo {

DisplayLayoutArgumentError::DisplayLayoutArgumentError(std::string name, std::string message)
    : std::invalid_argument("Invalid argument (" + name + "): " + message), _name(std::move(name)),
      _message(std::move(message)) {}

DesktopDisplayLayout
DesktopDisplayLayout::fromFrames(const std::vector<DesktopDisplayFrame>& frames) {
    if (frames.empty())
        throw DisplayLayoutArgumentError("frames", "must not be empty");

    // Example: a primary at (0,0) and a display to its left at (-1920,0) give a window whose left
    // edge is -1920, so the primary ends up at (1920,0).
    Rect window = frames.front().bounds;
    const DesktopDisplayFrame* primary = &frames.front();
    for (const auto& frame : frames) {
        window = window.united(frame.bounds);
        if (frame.isPrimary)
            primary = &frame;
    }
    return {window, primary->bounds.translated(-window.left, -window.top)};
}

} // namespace lumivo
