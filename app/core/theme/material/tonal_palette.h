#pragma once

#include "core/theme/material/hct.h"

#include <map>

namespace lumivo::material {

// Every tone (0..100) of one hue and chroma. A tone whose chroma is out of reach gets the
// most chroma the tone has at that hue.
class TonalPalette {
public:
    static TonalPalette fromHueAndChroma(double hue, double chroma);

    double hue() const { return _hue; }
    double chroma() const { return _chroma; }
    // The colour of the palette closest to the requested chroma, searched from tone 50 out.
    const Hct& keyColor() const { return _keyColor; }
    // The colour of a tone. Tone 99 of a yellow hue is the mean of tones 98 and 100, which
    // looks less olive.
    Argb tone(double tone) const;

private:
    TonalPalette(double hue, double chroma, Hct keyColor);

    double _hue;
    double _chroma;
    Hct _keyColor;
    mutable std::map<double, Argb> _cache;
};

} // namespace lumivo::material
