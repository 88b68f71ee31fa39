#include "core/theme/material/tonal_palette.h"

#include <cmath>

namespace lumivo::material {
namespace {

bool isYellow(double hue) {
    return hue >= 105 && hue < 125;
}

Argb averageArgb(Argb first, Argb second) {
    const auto mean = [](Argb a, Argb b, int shift) {
        return Argb(roundHalfUp((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2.0)) & 0xFF;
    };
    return 0xFF000000u | mean(first, second, 16) << 16 | mean(first, second, 8) << 8 |
           mean(first, second, 0);
}

// Binary search over whole tones for the one whose chroma at the hue is closest to the
// requested chroma, preferring tones near 50 where most chroma is available.
class KeyColorSearch {
public:
    KeyColorSearch(double hue, double requestedChroma)
        : _hue(hue), _requestedChroma(requestedChroma) {}

    Hct find() {
        constexpr int pivotTone = 50;
        constexpr int toneStepSize = 1;
        constexpr double epsilon = 0.01; // accepts slightly more than the requested chroma
        int lowerTone = 0;
        int upperTone = 100;
        while (lowerTone < upperTone) {
            const int midTone = (lowerTone + upperTone) / 2;
            const bool isAscending = maxChroma(midTone) < maxChroma(midTone + toneStepSize);
            const bool sufficientChroma = maxChroma(midTone) >= _requestedChroma - epsilon;
            if (sufficientChroma) {
                // Both halves hold an answer: search the one nearer the pivot.
                if (std::abs(lowerTone - pivotTone) < std::abs(upperTone - pivotTone)) {
                    upperTone = midTone;
                } else {
                    if (lowerTone == midTone)
                        return Hct::from(_hue, _requestedChroma, lowerTone);
                    lowerTone = midTone;
                }
            } else if (isAscending) {
                // Not enough chroma here: go toward the chroma peak.
                lowerTone = midTone + toneStepSize;
            } else {
                upperTone = midTone; // midTone may be the peak
            }
        }
        return Hct::from(_hue, _requestedChroma, lowerTone);
    }

private:
    double maxChroma(int tone) {
        const auto found = _maxChroma.find(tone);
        if (found != _maxChroma.end())
            return found->second;
        const double chroma = Hct::from(_hue, maxChromaValue, tone).chroma();
        _maxChroma.emplace(tone, chroma);
        return chroma;
    }

    static constexpr double maxChromaValue = 200.0;
    double _hue;
    double _requestedChroma;
    std::map<int, double> _maxChroma;
};

} // namespace

TonalPalette::TonalPalette(double hue, double chroma, Hct keyColor)
    : _hue(hue), _chroma(chroma), _keyColor(keyColor) {}

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma) {
    return TonalPalette(hue, chroma, KeyColorSearch(hue, chroma).find());
}

Argb TonalPalette::tone(double tone) const {
    const auto found = _cache.find(tone);
    if (found != _cache.end())
        return found->second;
    const Argb argb = tone == 99 && isYellow(_hue) ? averageArgb(this->tone(98), this->tone(100))
                                                   : Hct::from(_hue, _chroma, tone).toArgb();
    _cache.emplace(tone, argb);
    return argb;
}

} // namespace lumivo::material
