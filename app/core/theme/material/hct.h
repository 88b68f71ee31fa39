#pragma once

// The HCT colour space of Material 3: hue and chroma from CAM16 under the standard viewing
// conditions (D65 white, 200/π·Y(50)/100 cd/m² adapting luminance, L* 50 background, average
// surround), tone from CIE L*. The arithmetic follows the published Material Color Utilities
// algorithm (Apache License 2.0) step by step, in the same order, so that a colour lands on the
// same 8-bit sRGB value as in the reference implementation. Plain C++, no Qt.

#include <cstdint>

namespace lumivo::material {

// 0xAARRGGBB.
using Argb = std::uint32_t;

// Rounds half toward +infinity, as the reference's Math.round does (std::round rounds half
// away from zero).
double roundHalfUp(double value);

// CIE L* (0..100) of an sRGB colour, ignoring alpha.
double lstarFromArgb(Argb argb);
// Relative luminance Y (0..100) of an L*, and back.
double yFromLstar(double lstar);
double lstarFromY(double y);
// The opaque grey of an L*.
Argb argbFromLstar(double lstar);

// A colour by hue (degrees, 0 ≤ h < 360), chroma (CAM16 C, ≥ 0) and tone (L*, 0..100). It
// always holds a real sRGB colour: a request outside the gamut keeps hue and tone and gets
// the highest chroma available there.
class Hct {
public:
    // The sRGB colour closest to the request (see above).
    static Hct from(double hue, double chroma, double tone);
    static Hct fromArgb(Argb argb);

    double hue() const { return _hue; }
    double chroma() const { return _chroma; }
    double tone() const { return _tone; }
    Argb toArgb() const { return _argb; }

private:
    explicit Hct(Argb argb);

    Argb _argb = 0;
    double _hue = 0;
    double _chroma = 0;
    double _tone = 0;
};

} // namespace lumivo::material
