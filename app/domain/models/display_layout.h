#pragma once

#include "platform/geometry.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo {

// A bad argument: names the argument and says what is wrong with it.
class DisplayLayoutArgumentError : public std::invalid_argument {
public:
    DisplayLayoutArgumentError(std::string name, std::string message);
    const std::string& name() const { return _name; }
    const std::string& message() const { return _message; }

private:
    std::string _name;
    std::string _message;
};

// One display as the break window sees it.
struct DesktopDisplayFrame {
    // The display's area in logical desktop coordinates: its visible position and full size.
    Rect bounds;
    bool isPrimary = false;

    bool operator==(const DesktopDisplayFrame&) const = default;
};

// Where the break window goes and where its content sits inside it.
struct DesktopDisplayLayout {
    // The smallest rectangle holding every display (logical desktop coordinates).
    Rect windowBounds;
    // The primary display's area relative to the top-left corner of windowBounds.
    Rect primaryBounds;

    // The union of the frames. The primary is the last frame flagged primary, or the first
    // frame when none is. Throws DisplayLayoutArgumentError ("frames": "must not be empty")
    // for an empty list.
    static DesktopDisplayLayout fromFrames(const std::vector<DesktopDisplayFrame>& frames);

    bool operator==(const DesktopDisplayLayout&) const = default;
};

} // namespace lumivo
