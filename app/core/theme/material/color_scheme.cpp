/*
 * Turns a seed colour into a full ColorScheme and lists its roles by name. schemeFromSeed builds a
 * tonal-spot DynamicScheme and lets resolveColors compute every role. roles() pairs each
 * ColorScheme member with a camelCase name, so code can walk all the colours without naming each
 * one.
 */
#include "core/theme/material/color_scheme.h"

#include "core/theme/material/dynamic_scheme.h"

namespace lumivo {

// The 49 entries must track the ColorScheme members assigned in resolveColors. An extra entry will
// not compile against the array size, while a missing one would leave a value-initialised entry at
// the end.
const std::array<ColorScheme::Role, 49>& ColorScheme::roles() {
    // A function-local static, built once on the first call and then shared. Its names are
    // camelCase, unlike the snake_case names inside the role definitions.
    static const std::array<Role, 49> table{{
        {"primary", &ColorScheme::primary},
        {"onPrimary", &ColorScheme::onPrimary},
        {"primaryContainer", &ColorScheme::primaryContainer},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
        {"primaryFixed", &ColorScheme::primaryFixed},
        {"primaryFixedDim", &ColorScheme::primaryFixedDim},
        {"onPrimaryFixed", &ColorScheme::onPrimaryFixed},
        {"onPrimaryFixedVariant", &ColorScheme::onPrimaryFixedVariant},
        {"inversePrimary", &ColorScheme::inversePrimary},
        {"secondary", &ColorScheme::secondary},
        {"onSecondary", &ColorScheme::onSecondary},
        {"secondaryContainer", &ColorScheme::secondaryContainer},
        {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
        {"secondaryFixed", &ColorScheme::secondaryFixed},
        {"secondaryFixedDim", &ColorScheme::secondaryFixedDim},
        {"onSecondaryFixed", &ColorScheme::onSecondaryFixed},
        {"onSecondaryFixedVariant", &ColorScheme::onSecondaryFixedVariant},
        {"tertiary", &ColorScheme::tertiary},
        {"onTertiary", &ColorScheme::onTertiary},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer},
        {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
        {"tertiaryFixed", &ColorScheme::tertiaryFixed},
        {"tertiaryFixedDim", &ColorScheme::tertiaryFixedDim},
        {"onTertiaryFixed", &ColorScheme::onTertiaryFixed},
        {"onTertiaryFixedVariant", &ColorScheme::onTertiaryFixedVariant},
        {"error", &ColorScheme::error},
        {"onError", &ColorScheme::onError},
        {"errorContainer", &ColorScheme::errorContainer},
        {"onErrorContainer", &ColorScheme::onErrorContainer},
        {"background", &ColorScheme::background},
        {"onBackground", &ColorScheme::onBackground},
        {"surface", &ColorScheme::surface},
        {"surfaceDim", &ColorScheme::surfaceDim},
        {"surfaceBright", &ColorScheme::surfaceBright},
        {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
        {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
        {"surfaceContainer", &ColorScheme::surfaceContainer},
        {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
        {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
        {"onSurface", &ColorScheme::onSurface},
        {"surfaceVariant", &ColorScheme::surfaceVariant},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
        {"inverseSurface", &ColorScheme::inverseSurface},
        {"inverseOnSurface", &ColorScheme::inverseOnSurface},
        {"outline", &ColorScheme::outline},
        {"outlineVariant", &ColorScheme::outlineVariant},
        {"shadow", &ColorScheme::shadow},
        {"scrim", &ColorScheme::scrim},
        {"surfaceTint", &ColorScheme::surfaceTint},
    }};
    return table;
}

ColorScheme schemeFromSeed(material::Argb seed, Brightness brightness) {
    // OR-ing 0xFF000000 sets the top byte, the alpha channel of an ARGB value, so the seed is
    // opaque whatever alpha it came with. Brightness::dark gives a dark scheme and any other value
    // a light one. Contrast level 0.0 selects the normal column of every contrast curve.
    const auto scheme = material::DynamicScheme::tonalSpot(
        material::Hct::fromArgb(seed | 0xFF000000u), brightness == Brightness::dark, 0.0);
    return material::resolveColors(scheme);
}

} // namespace lumivo
