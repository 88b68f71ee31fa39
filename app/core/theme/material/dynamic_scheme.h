#pragma once

#include "core/theme/material/color_scheme.h"
#include "core/theme/material/hct.h"
#include "core/theme/material/tonal_palette.h"

namespace lumivo::material {

// The palettes of a dynamic scheme and the state they are read in. The colour roles are
// resolved from it by the dynamic-colour rules (resolveColors): each role picks a tone of
// one palette and adjusts it for contrast against its background and its partner role.
struct DynamicScheme {
    Hct sourceColor;
    bool isDark;
    // -1 (reduced) .. 0 (standard) .. 1 (high).
    double contrastLevel;
    TonalPalette primaryPalette;
    TonalPalette secondaryPalette;
    TonalPalette tertiaryPalette;
    TonalPalette neutralPalette;
    TonalPalette neutralVariantPalette;
    TonalPalette errorPalette;

    // Tonal spot: primary at the seed's hue with chroma 36, secondary chroma 16, tertiary
    // 60° further with chroma 24, neutrals with chroma 6 and 8, error hue 25 chroma 84.
    static DynamicScheme tonalSpot(Hct sourceColor, bool isDark, double contrastLevel);
};

// Every colour role of the scheme, by the 2021 edition of Material colour roles.
ColorScheme resolveColors(const DynamicScheme& scheme);

} // namespace lumivo::material
