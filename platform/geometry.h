/*
 * Plain value types for sizes, points and rectangles, each compared member by member. Rect keeps
 * its four edges and derives its width and height from them; united and translated return new
 * rectangles and leave the original unchanged.
 */
#pragma once

#include <algorithm>

namespace lumivo {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle by its edges, in logical desktop coordinates.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static Rect fromLTWH(double left, double top, double width, double height) {
        return {left, top, left + width, top + height};
    }
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    // The smallest rectangle that holds both: (0,0,10,10) united with (5,-5,20,8) gives
    // (0,-5,20,10).
    Rect united(const Rect& o) const {
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    Rect translated(double dx, double dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    bool operator==(const Rect&) const = default;
};

} // namespace lumivo
