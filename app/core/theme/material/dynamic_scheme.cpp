/*
 * Resolves each Material colour role of a scheme to an ARGB value. tonalSpot derives six tonal
 * palettes from the source colour's hue; each role is a static DynamicColor record of function
 * pointers giving its palette, base tone, background and contrast rules. argbOf asks toneOf for
 * the role's tone and looks that tone up in the role's palette. toneOf starts from the base tone
 * and moves it until the ratio the role's contrast curve asks against its background is met, with
 * paired roles resolved together by toneOfPair so they keep a tone gap. resolveColors runs this
 * for every ColorScheme member.
 */
#include "core/theme/material/dynamic_scheme.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace lumivo::material {
namespace {

// Wraps an angle into [0, 360). fmod keeps the sign of its input, so a negative remainder gets 360
// added: -30 gives 330, and 370 gives 10.
double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees = degrees + 360.0;
    return degrees;
}

// Linear interpolation: amount 0 gives start and 1 gives stop, e.g. lerp(4.5, 7, 0.5) is 5.75.
double lerp(double start, double stop, double amount) {
    return (1.0 - amount) * start + amount * stop;
}

// ---- contrast between tones (WCAG ratio of their luminances) ----

double ratioOfYs(double y1, double y2) {
    // The ratio is (lighter + 5) / (darker + 5) on luminances scaled 0..100, so argument order
    // does not matter; Ys of 100 and 0 give 105 / 5 = 21.
    const double lighter = y1 > y2 ? y1 : y2;
    const double darker = lighter == y2 ? y1 : y2;
    return (lighter + 5.0) / (darker + 5.0);
}

double ratioOfTones(double toneA, double toneB) {
    // Out-of-range tones are clamped first, so they count as the nearest end of the scale.
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

// The darkest tone lighter than `tone` with at least the ratio, or -1.
double lighterTone(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    // Solves (lightY + 5) / (darkY + 5) = ratio for lightY, e.g. darkY 0 and ratio 4.5 give 4.5 *
    // 5 - 5 = 17.5.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    // A recomputed ratio short of the target by more than 0.04 counts as unreachable; smaller
    // shortfalls are accepted.
    if (realContrast < ratio && delta > 0.04)
        return -1;
    // A little lighter, so that mapping into the gamut keeps the ratio.
    const double value = lstarFromY(lightY) + 0.4;
    // -1 is also returned when the nudged tone leaves 0..100, so callers must test for a negative
    // result before using it.
    if (value < 0 || value > 100)
        return -1;
    return value;
}

// The lightest tone darker than `tone` with at least the ratio, or -1.
double darkerTone(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    // Solves the same equation for darkY, e.g. lightY 100 and ratio 4.5 give 105 / 4.5 - 5, about
    // 18.3.
    const double darkY = ((lightY + 5.0) / ratio) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04)
        return -1;
    // Nudged 0.4 darker, mirroring the 0.4 added in lighterTone.
    const double value = lstarFromY(darkY) - 0.4;
    if (value < 0 || value > 100)
        return -1;
    return value;
}

// Always answers a tone in 0..100: when lighterTone finds none it falls back to 100, leaving the
// caller to check the ratio actually reached.
double lighterToneUnsafe(double tone, double ratio) {
    const double safe = lighterTone(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

// Likewise falls back to 0 when darkerTone finds no darker tone.
double darkerToneUnsafe(double tone, double ratio) {
    const double safe = darkerTone(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

// The cut is at a rounded tone of 60: any background below it asks for a light foreground.
bool tonePrefersLightForeground(double tone) {
    return roundHalfUp(tone) < 60.0;
}

// The tone of a foreground on a background tone with (about) the ratio.
double foregroundTone(double bgTone, double ratio) {
    // Both candidates are computed first and then judged by the ratio each actually reaches, since
    // either may be a 100 or 0 fallback that misses the target.
    const double lighter = lighterToneUnsafe(bgTone, ratio);
    const double darker = darkerToneUnsafe(bgTone, ratio);
    const double lighterRatio = ratioOfTones(lighter, bgTone);
    const double darkerRatio = ratioOfTones(darker, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // When neither reaches a high ratio and they are about as good, stay light.
        const bool negligibleDifference = std::abs(lighterRatio - darkerRatio) < 0.1 &&
                                          lighterRatio < ratio && darkerRatio < ratio;
        // Worked example on a dark background with target 4.5: lighter reaches 4.0 and darker
        // 4.05. Neither meets it, lighter is not ahead, but they differ by under 0.1, so the
        // lighter tone is kept.
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference
                   ? lighter
                   : darker;
    }
    // On a light background the darker tone wins ties; the lighter is used only when it does
    // strictly better and the darker misses the target.
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

// ---- dynamic colours ----

// The ratio a role needs at each contrast level.
struct ContrastCurve {
    // Required ratios at contrast levels -1, 0, 0.5 and 1, in that field order.
    double low, normal, medium, high;

    // Piecewise-linear between those four points and flat beyond them: {3, 4.5, 7, 11} at level
    // 0.25 gives lerp(4.5, 7, 0.5) = 5.75, at -0.5 gives 3.75, and at 2 gives 11.
    double get(double contrastLevel) const {
        if (contrastLevel <= -1.0)
            return low;
        if (contrastLevel < 0.0)
            return lerp(low, normal, (contrastLevel - (-1)) / 1);
        if (contrastLevel < 0.5)
            return lerp(normal, medium, (contrastLevel - 0) / 0.5);
        if (contrastLevel < 1.0)
            return lerp(medium, high, (contrastLevel - 0.5) / 0.5);
        return high;
    }
};

// Decides which role of a pair sits nearer the background: nearer means roleA always, lighter
// means roleA in light schemes only, darker means roleA in dark schemes only.
enum class TonePolarity { nearer, lighter, darker };

struct DynamicColor;

// Two roles whose tones keep at least `delta` apart, one of them nearer the background.
struct ToneDeltaPair {
    // Both pointers refer to function-local static roles, so they stay valid for the whole run.
    const DynamicColor* roleA;
    const DynamicColor* roleB;
    // Minimum tone gap between the two roles; every pair built by LUMIVO_PAIR uses 10.
    double delta;
    TonePolarity polarity;
    // When the farther tone lands in 50..59, true moves both tones past the band together, while
    // false moves only the farther one.
    bool stayTogether;
};

using Scheme = DynamicScheme;

// One colour role as data. The fields are plain function pointers, so captureless lambdas and the
// palette accessors can fill them. The designated initialisers in the role table must list fields
// in this declaration order or the code will not compile.
struct DynamicColor {
    std::string_view name;
    const TonalPalette& (*palette)(const Scheme&);
    double (*tone)(const Scheme&);
    // toneOf keeps roles marked as backgrounds out of tones 50..59.
    bool isBackground = false;
    // Null, or a missing contrastCurve, means no contrast rule: toneOf returns the base tone
    // unchanged.
    const DynamicColor* (*background)(const Scheme&) = nullptr;
    // Set only on roles that must also contrast with a second background; toneOf then looks for a
    // tone that satisfies both.
    const DynamicColor* (*secondBackground)(const Scheme&) = nullptr;
    std::optional<ContrastCurve> contrastCurve = std::nullopt;
    // When this yields a pair, toneOf hands over to toneOfPair, which uses the role's background
    // but not its isBackground or secondBackground.
    std::optional<ToneDeltaPair> (*toneDeltaPair)(const Scheme&) = nullptr;
};

// Declared ahead because toneOfPair and toneOf call each other.
double toneOf(const Scheme& s, const DynamicColor& color);

// Resolves both tones of the pair with the same steps and returns the one belonging to color, so
// the two roles of a pair always end up consistent with each other.
double toneOfPair(const Scheme& s, const DynamicColor& color, const ToneDeltaPair& pair) {
    const bool decreasingContrast = s.contrastLevel < 0;
    const bool aIsNearer = pair.polarity == TonePolarity::nearer ||
                           (pair.polarity == TonePolarity::lighter && !s.isDark) ||
                           (pair.polarity == TonePolarity::darker && s.isDark);
    const DynamicColor& nearer = aIsNearer ? *pair.roleA : *pair.roleB;
    const DynamicColor& farther = aIsNearer ? *pair.roleB : *pair.roleA;
    // Matching is by name, so the two members of a pair must have distinct names or both would get
    // the nearer tone.
    const bool amNearer = color.name == nearer.name;
    // Farther moves away from the background: up in dark schemes (+1) and down in light ones (-1),
    // so (fTone - nTone) * expansionDir is the signed gap.
    const double expansionDir = s.isDark ? 1 : -1;
    const double delta = pair.delta;

    // Starts from base tones rather than toneOf, so pairing does not recurse through the partner
    // role.
    double nTone = nearer.tone(s);
    double fTone = farther.tone(s);

    // First: each to its own minimum contrast against the background.
    const DynamicColor* bg = color.background ? color.background(s) : nullptr;
    // The background comes from the role being asked for; this step runs only when it exists and
    // both roles carry curves.
    if (bg && nearer.contrastCurve && farther.contrastCurve) {
        const double bgTone = toneOf(s, *bg);
        const double nContrast = nearer.contrastCurve->get(s.contrastLevel);
        const double fContrast = farther.contrastCurve->get(s.contrastLevel);
        if (ratioOfTones(bgTone, nTone) < nContrast)
            nTone = foregroundTone(bgTone, nContrast);
        if (ratioOfTones(bgTone, fTone) < fContrast)
            fTone = foregroundTone(bgTone, fContrast);
        // At negative contrast levels both tones are replaced by the foreground tone for their
        // ratio, even when the base tone already met it.
        if (decreasingContrast) {
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }
    }

    // Worked example in a light scheme (direction -1) with delta 10: nTone 50 and fTone 45 give a
    // gap of 5, so fTone becomes 40. The band rule below then moves nTone to 49 and fTone to
    // min(40, 39) = 39.
    if ((fTone - nTone) * expansionDir < delta) {
        // Then: move `farther` out to the delta, else pull `nearer` in.
        fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
        // Clamping can cut the move short near 0 or 100. In a dark scheme, nTone 95 gives fTone
        // 100, a gap of only 5, so nTone drops to 90.
        if ((fTone - nTone) * expansionDir < delta)
            nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
    }

    // Keeps out of the tones 50..59, which read as neither light nor dark.
    if (50 <= nTone && nTone < 60) {
        // The nearer tone jumps to 60 in dark schemes and to 49 in light ones, and the farther
        // tone is pushed to stay at least delta beyond it.
        if (expansionDir > 0) {
            nTone = 60;
            fTone = std::max(fTone, nTone + delta * expansionDir);
        } else {
            nTone = 49;
            fTone = std::min(fTone, nTone + delta * expansionDir);
        }
    } else if (50 <= fTone && fTone < 60) {
        // Only the farther tone is in the band here. With stayTogether both shift as above;
        // otherwise the farther tone alone snaps to 60 or 49, e.g. fTone 55 in a light scheme
        // becomes 49.
        if (pair.stayTogether) {
            if (expansionDir > 0) {
                nTone = 60;
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        } else {
            fTone = expansionDir > 0 ? 60 : 49;
        }
    }
    return amNearer ? nTone : fTone;
}

// Roles with a pair go to toneOfPair. Otherwise the base tone is kept unless it misses the ratio
// against its background, whose tone comes from a recursive toneOf call. Every background chain in
// the role table ends at a role with no background of its own, so the recursion stops.
double toneOf(const Scheme& s, const DynamicColor& color) {
    if (color.toneDeltaPair)
        if (const auto pair = color.toneDeltaPair(s))
            return toneOfPair(s, color, *pair);

    double answer = color.tone(s);
    const DynamicColor* bg = color.background ? color.background(s) : nullptr;
    // This early return covers the surfaces, surfaceTint, shadow and scrim.
    if (!bg || !color.contrastCurve)
        return answer;
    const double bgTone = toneOf(s, *bg);
    const double desiredRatio = color.contrastCurve->get(s.contrastLevel);
    // Example: onSurface in a light scheme at level 0 needs ratio 7 against surfaceDim at tone 87;
    // if its base tone 10 falls short, foregroundTone picks a new one.
    if (ratioOfTones(bgTone, answer) < desiredRatio)
        answer = foregroundTone(bgTone, desiredRatio);
    // Negative levels always recompute, even when the base tone already passed.
    if (s.contrastLevel < 0)
        answer = foregroundTone(bgTone, desiredRatio);
    // A background role landing in 50..59 takes 49 if that still meets the ratio against its
    // background, else 60.
    if (color.isBackground && 50 <= answer && answer < 60)
        answer = ratioOfTones(49, bgTone) >= desiredRatio ? 49 : 60;

    const DynamicColor* bg2 = color.secondBackground ? color.secondBackground(s) : nullptr;
    if (!bg2)
        return answer;

    // Against two backgrounds: enough contrast with both.
    const double bgTone1 = bgTone;
    const double bgTone2 = toneOf(s, *bg2);
    // A lighter answer is limited only by the lighter background and a darker one only by the
    // darker, so the options are sought above upper and below lower.
    const double upper = std::max(bgTone1, bgTone2);
    const double lower = std::min(bgTone1, bgTone2);
    if (ratioOfTones(upper, answer) >= desiredRatio && ratioOfTones(lower, answer) >= desiredRatio)
        return answer;
    // Each of these is -1 when no tone fits; the tests below rely on that.
    const double lightOption = lighterTone(upper, desiredRatio);
    const double darkOption = darkerTone(lower, desiredRatio);
    // Counts the options found; with exactly one, onlyOption holds it whichever it was.
    int available = 0;
    double onlyOption = 0;
    if (lightOption != -1) {
        ++available;
        onlyOption = lightOption;
    }
    if (darkOption != -1) {
        ++available;
        onlyOption = darkOption;
    }
    // If either background prefers light text, the light option wins, or 100 when there is none.
    // Otherwise a lone option wins, and with both or neither the dark option (or 0) is used.
    if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2))
        return lightOption < 0 ? 100 : lightOption;
    if (available == 1)
        return onlyOption;
    return darkOption < 0 ? 0 : darkOption;
}

// Tone first, then the palette lookup. Nothing is cached, so every call recomputes the tones along
// the role's background chain.
Argb argbOf(const Scheme& s, const DynamicColor& color) {
    return color.palette(s).tone(toneOf(s, color));
}

// ---- the roles of the 2021 edition (as they apply to the tonal-spot variant) ----

const TonalPalette& primaryPalette(const Scheme& s) {
    // The accessors are plain functions so they fit DynamicColor's palette pointer; each returns a
    // reference into the scheme passed in.
    return s.primaryPalette;
}
const TonalPalette& secondaryPalette(const Scheme& s) {
    return s.secondaryPalette;
}
const TonalPalette& tertiaryPalette(const Scheme& s) {
    return s.tertiaryPalette;
}
const TonalPalette& neutralPalette(const Scheme& s) {
    return s.neutralPalette;
}
const TonalPalette& neutralVariantPalette(const Scheme& s) {
    return s.neutralVariantPalette;
}
const TonalPalette& errorPalette(const Scheme& s) {
    return s.errorPalette;
}

// The role table below is written with macros whose arguments are function names (which
// cannot be parenthesised) and tones that are sometimes equal for light and dark.
// NOLINTBEGIN(bugprone-macro-parentheses,bugprone-branch-clone)
#define LUMIVO_TONE(light, dark)                                                                   \
    [](const Scheme& s) -> double { return s.isDark ? (dark) : (light); }
// Tones that move with the contrast level: {low, normal, medium, high} in light and dark.
#define LUMIVO_CURVE_TONE(l0, l1, l2, l3, d0, d1, d2, d3)                                          \
    [](const Scheme& s) -> double {                                                                \
        return s.isDark ? ContrastCurve{d0, d1, d2, d3}.get(s.contrastLevel)                       \
                        : ContrastCurve{l0, l1, l2, l3}.get(s.contrastLevel);                      \
    }
// Wraps a role getter as a background pointer; the getter's static lives for the whole run, so the
// address stays valid.
#define LUMIVO_ROLE(function) [](const Scheme&) -> const DynamicColor* { return &function(); }
// Both roles of a pair must pass their getters in the same order, so that they agree on which is
// roleA; polarity depends on it.
#define LUMIVO_PAIR(a, b, polarity, together)                                                      \
    [](const Scheme&) -> std::optional<ToneDeltaPair> {                                            \
        return ToneDeltaPair{&a(), &b(), 10, TonePolarity::polarity, together};                    \
    }

// Declared ahead of highestSurface, which takes their addresses before their definitions.
const DynamicColor& surfaceDim();
const DynamicColor& surfaceBright();

// The background for onSurface, onSurfaceVariant, outline, outlineVariant and the accent and fixed
// roles: surfaceBright in dark schemes, surfaceDim in light ones.
const DynamicColor* highestSurface(const Scheme& s) {
    return s.isDark ? &surfaceBright() : &surfaceDim();
}

// Has no background or curve, so toneOf returns the base tone: 98 in light schemes, 6 in dark.
const DynamicColor& background() {
    static const DynamicColor color{.name = "background",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_TONE(98, 6),
                                    .isBackground = true};
    return color;
}

// Checked against background at ratios 3, 3, 4.5 and 7 across the four levels, so 3 at level 0.
const DynamicColor& onBackground() {
    static const DynamicColor color{.name = "on_background",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_TONE(10, 90),
                                    .background = LUMIVO_ROLE(background),
                                    .contrastCurve = ContrastCurve{3, 3, 4.5, 7}};
    return color;
}

const DynamicColor& surface() {
    static const DynamicColor color{.name = "surface",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_TONE(98, 6),
                                    .isBackground = true};
    return color;
}

const DynamicColor& surfaceDim() {
    static const DynamicColor color{
        .name = "surface_dim",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) -> double {
            // The light tone follows the curve, e.g. 80 at level 0.5 and 75 at level 1; the dark
            // tone stays 6.
            return s.isDark ? 6 : ContrastCurve{87, 87, 80, 75}.get(s.contrastLevel);
        },
        .isBackground = true};
    return color;
}

const DynamicColor& surfaceBright() {
    static const DynamicColor color{
        .name = "surface_bright",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) -> double {
            // Mirror of surfaceDim: the light tone stays 98, and the dark tone rises from 24
            // toward 34 as contrast rises.
            return s.isDark ? ContrastCurve{24, 24, 29, 34}.get(s.contrastLevel) : 98;
        },
        .isBackground = true};
    return color;
}

const DynamicColor& surfaceContainerLowest() {
    static const DynamicColor color{
        .name = "surface_container_lowest",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) -> double {
            // The dark tone falls from 4 toward 0 as contrast rises; the light tone is 100.
            return s.isDark ? ContrastCurve{4, 4, 2, 0}.get(s.contrastLevel) : 100;
        },
        .isBackground = true};
    return color;
}

// LUMIVO_CURVE_TONE takes the four light tones first, then the four dark ones.
const DynamicColor& surfaceContainerLow() {
    static const DynamicColor color{.name = "surface_container_low",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_CURVE_TONE(96, 96, 96, 95, 10, 10, 11, 12),
                                    .isBackground = true};
    return color;
}

const DynamicColor& surfaceContainer() {
    static const DynamicColor color{.name = "surface_container",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_CURVE_TONE(94, 94, 92, 90, 12, 12, 16, 20),
                                    .isBackground = true};
    return color;
}

const DynamicColor& surfaceContainerHigh() {
    static const DynamicColor color{.name = "surface_container_high",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_CURVE_TONE(92, 92, 88, 85, 17, 17, 21, 25),
                                    .isBackground = true};
    return color;
}

const DynamicColor& surfaceContainerHighest() {
    static const DynamicColor color{.name = "surface_container_highest",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_CURVE_TONE(90, 90, 84, 80, 22, 22, 26, 30),
                                    .isBackground = true};
    return color;
}

const DynamicColor& onSurface() {
    static const DynamicColor color{.name = "on_surface",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_TONE(10, 90),
                                    .background = highestSurface,
                                    .contrastCurve = ContrastCurve{4.5, 7, 11, 21}};
    return color;
}

const DynamicColor& surfaceVariant() {
    static const DynamicColor color{.name = "surface_variant",
                                    .palette = neutralVariantPalette,
                                    .tone = LUMIVO_TONE(90, 30),
                                    .isBackground = true};
    return color;
}

const DynamicColor& onSurfaceVariant() {
    static const DynamicColor color{.name = "on_surface_variant",
                                    .palette = neutralVariantPalette,
                                    .tone = LUMIVO_TONE(30, 80),
                                    .background = highestSurface,
                                    .contrastCurve = ContrastCurve{3, 4.5, 7, 11}};
    return color;
}

// Has no background, so it keeps 20 in light schemes and 90 in dark; inverseOnSurface and
// inversePrimary are checked against it.
const DynamicColor& inverseSurface() {
    static const DynamicColor color{.name = "inverse_surface",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_TONE(20, 90),
                                    .isBackground = true};
    return color;
}

const DynamicColor& inverseOnSurface() {
    static const DynamicColor color{.name = "inverse_on_surface",
                                    .palette = neutralPalette,
                                    .tone = LUMIVO_TONE(95, 20),
                                    .background = LUMIVO_ROLE(inverseSurface),
                                    .contrastCurve = ContrastCurve{4.5, 7, 11, 21}};
    return color;
}

// The light base tone 50 sits in the 50..59 band, but only background roles are moved out of it,
// and outline is not one.
const DynamicColor& outline() {
    static const DynamicColor color{.name = "outline",
                                    .palette = neutralVariantPalette,
                                    .tone = LUMIVO_TONE(50, 60),
                                    .background = highestSurface,
                                    .contrastCurve = ContrastCurve{1.5, 3, 4.5, 7}};
    return color;
}

const DynamicColor& outlineVariant() {
    static const DynamicColor color{.name = "outline_variant",
                                    .palette = neutralVariantPalette,
                                    .tone = LUMIVO_TONE(80, 30),
                                    .background = highestSurface,
                                    .contrastCurve = ContrastCurve{1, 1, 3, 4.5}};
    return color;
}

// With no background or curve, shadow and scrim always resolve to tone 0 of the neutral palette.
const DynamicColor& shadow() {
    static const DynamicColor color{.name = "shadow",
                                    .palette = neutralPalette,
                                    .tone = [](const Scheme&) -> double { return 0; }};
    return color;
}

const DynamicColor& scrim() {
    static const DynamicColor color{.name = "scrim",
                                    .palette = neutralPalette,
                                    .tone = [](const Scheme&) -> double { return 0; }};
    return color;
}

// Same palette and base tones as primary, but with no background, curve or pair, so the tone never
// moves.
const DynamicColor& surfaceTint() {
    static const DynamicColor color{.name = "surface_tint",
                                    .palette = primaryPalette,
                                    .tone = LUMIVO_TONE(40, 80),
                                    .isBackground = true};
    return color;
}

// An accent role and its container: the accent nearer the background by 10 tones.
#define LUMIVO_ACCENT(accent, container, paletteOf, accentName, containerName, onAccent,           \
                      onAccentName, onContainer, onContainerName)                                  \
    const DynamicColor& container();                                                               \
    const DynamicColor& accent() {                                                                 \
        static const DynamicColor color{.name = accentName,                                        \
                                        .palette = paletteOf,                                      \
                                        .tone = LUMIVO_TONE(40, 80),                               \
                                        .isBackground = true,                                      \
                                        .background = highestSurface,                              \
                                        .contrastCurve = ContrastCurve{3, 4.5, 7, 7},              \
                                        .toneDeltaPair =                                           \
                                            LUMIVO_PAIR(container, accent, nearer, false)};        \
        return color;                                                                              \
    }                                                                                              \
    const DynamicColor& onAccent() {                                                               \
        static const DynamicColor color{.name = onAccentName,                                      \
                                        .palette = paletteOf,                                      \
                                        .tone = LUMIVO_TONE(100, 20),                              \
                                        .background = LUMIVO_ROLE(accent),                         \
                                        .contrastCurve = ContrastCurve{4.5, 7, 11, 21}};           \
        return color;                                                                              \
    }                                                                                              \
    const DynamicColor& container() {                                                              \
        static const DynamicColor color{.name = containerName,                                     \
                                        .palette = paletteOf,                                      \
                                        .tone = LUMIVO_TONE(90, 30),                               \
                                        .isBackground = true,                                      \
                                        .background = highestSurface,                              \
                                        .contrastCurve = ContrastCurve{1, 1, 3, 4.5},              \
                                        .toneDeltaPair =                                           \
                                            LUMIVO_PAIR(container, accent, nearer, false)};        \
        return color;                                                                              \
    }                                                                                              \
    const DynamicColor& onContainer() {                                                            \
        static const DynamicColor color{.name = onContainerName,                                   \
                                        .palette = paletteOf,                                      \
                                        .tone = LUMIVO_TONE(30, 90),                               \
                                        .background = LUMIVO_ROLE(container),                      \
                                        .contrastCurve = ContrastCurve{3, 4.5, 7, 11}};            \
        return color;                                                                              \
    }

// Each call defines four roles. The accent and its container share one pair in which the container
// (roleA, polarity nearer) is always the nearer role, so toneOfPair gives the container its nearer
// tone and the accent its farther tone. Base tones are accent 40/80, container 90/30, on-accent
// 100/20 against the accent, and on-container 30/90 against the container. The container is
// declared first because the accent's pair lambda calls it.
LUMIVO_ACCENT(primary, primaryContainer, primaryPalette, "primary", "primary_container", onPrimary,
              "on_primary", onPrimaryContainer, "on_primary_container")
LUMIVO_ACCENT(secondary, secondaryContainer, secondaryPalette, "secondary", "secondary_container",
              onSecondary, "on_secondary", onSecondaryContainer, "on_secondary_container")
LUMIVO_ACCENT(tertiary, tertiaryContainer, tertiaryPalette, "tertiary", "tertiary_container",
              onTertiary, "on_tertiary", onTertiaryContainer, "on_tertiary_container")
LUMIVO_ACCENT(error, errorContainer, errorPalette, "error", "error_container", onError, "on_error",
              onErrorContainer, "on_error_container")

const DynamicColor& inversePrimary() {
    // Checked against inverseSurface: base tone 80 in light schemes and 40 in dark.
    static const DynamicColor color{.name = "inverse_primary",
                                    .palette = primaryPalette,
                                    .tone = LUMIVO_TONE(80, 40),
                                    .background = LUMIVO_ROLE(inverseSurface),
                                    .contrastCurve = ContrastCurve{3, 4.5, 7, 7}};
    return color;
}

// The fixed roles keep their tones in light and dark: a light container (90) and a dimmer
// one (80), with text on both.
#define LUMIVO_FIXED(fixed, fixedDim, paletteOf, fixedName, fixedDimName, onFixed, onFixedName,    \
                     onFixedVariant, onFixedVariantName)                                           \
    const DynamicColor& fixedDim();                                                                \
    const DynamicColor& fixed() {                                                                  \
        static const DynamicColor color{.name = fixedName,                                         \
                                        .palette = paletteOf,                                      \
                                        .tone = LUMIVO_TONE(90, 90),                               \
                                        .isBackground = true,                                      \
                                        .background = highestSurface,                              \
                                        .contrastCurve = ContrastCurve{1, 1, 3, 4.5},              \
                                        .toneDeltaPair =                                           \
                                            LUMIVO_PAIR(fixed, fixedDim, lighter, true)};          \
        return color;                                                                              \
    }                                                                                              \
    const DynamicColor& fixedDim() {                                                               \
        static const DynamicColor color{.name = fixedDimName,                                      \
                                        .palette = paletteOf,                                      \
                                        .tone = LUMIVO_TONE(80, 80),                               \
                                        .isBackground = true,                                      \
                                        .background = highestSurface,                              \
                                        .contrastCurve = ContrastCurve{1, 1, 3, 4.5},              \
                                        .toneDeltaPair =                                           \
                                            LUMIVO_PAIR(fixed, fixedDim, lighter, true)};          \
        return color;                                                                              \
    }                                                                                              \
    const DynamicColor& onFixed() {                                                                \
        static const DynamicColor color{.name = onFixedName,                                       \
                                        .palette = paletteOf,                                      \
                                        .tone = LUMIVO_TONE(10, 10),                               \
                                        .background = LUMIVO_ROLE(fixedDim),                       \
                                        .secondBackground = LUMIVO_ROLE(fixed),                    \
                                        .contrastCurve = ContrastCurve{4.5, 7, 11, 21}};           \
        return color;                                                                              \
    }                                                                                              \
    const DynamicColor& onFixedVariant() {                                                         \
        static const DynamicColor color{.name = onFixedVariantName,                                \
                                        .palette = paletteOf,                                      \
                                        .tone = LUMIVO_TONE(30, 30),                               \
                                        .background = LUMIVO_ROLE(fixedDim),                       \
                                        .secondBackground = LUMIVO_ROLE(fixed),                    \
                                        .contrastCurve = ContrastCurve{3, 4.5, 7, 11}};            \
        return color;                                                                              \
    }

// Each call defines the four fixed roles. Their pair has polarity lighter with fixed as roleA, so
// fixed is nearer in light schemes and fixedDim in dark ones. With base tones 90 and 80 the gap is
// exactly 10 either way, so the delta step leaves them alone unless the contrast step moved one.
// The two on-roles take fixedDim as first and fixed as second background, so they follow the
// two-background path in toneOf.
LUMIVO_FIXED(primaryFixed, primaryFixedDim, primaryPalette, "primary_fixed", "primary_fixed_dim",
             onPrimaryFixed, "on_primary_fixed", onPrimaryFixedVariant, "on_primary_fixed_variant")
LUMIVO_FIXED(secondaryFixed, secondaryFixedDim, secondaryPalette, "secondary_fixed",
             "secondary_fixed_dim", onSecondaryFixed, "on_secondary_fixed", onSecondaryFixedVariant,
             "on_secondary_fixed_variant")
LUMIVO_FIXED(tertiaryFixed, tertiaryFixedDim, tertiaryPalette, "tertiary_fixed",
             "tertiary_fixed_dim", onTertiaryFixed, "on_tertiary_fixed", onTertiaryFixedVariant,
             "on_tertiary_fixed_variant")

#undef LUMIVO_FIXED
#undef LUMIVO_ACCENT
#undef LUMIVO_PAIR
#undef LUMIVO_ROLE
#undef LUMIVO_CURVE_TONE
#undef LUMIVO_TONE
// NOLINTEND(bugprone-macro-parentheses,bugprone-branch-clone)

} // namespace

// All six palettes are fixed at construction. Primary, secondary, neutral and neutral-variant
// share the seed hue at chromas 36, 16, 6 and 8. Tertiary is turned 60 degrees and wrapped, so hue
// 330 gives 30, and the error palette ignores the seed.
DynamicScheme DynamicScheme::tonalSpot(Hct sourceColor, bool isDark, double contrastLevel) {
    const double hue = sourceColor.hue();
    return DynamicScheme{
        .sourceColor = sourceColor,
        .isDark = isDark,
        .contrastLevel = contrastLevel,
        .primaryPalette = TonalPalette::fromHueAndChroma(hue, 36.0),
        .secondaryPalette = TonalPalette::fromHueAndChroma(hue, 16.0),
        .tertiaryPalette = TonalPalette::fromHueAndChroma(sanitizeDegrees(hue + 60.0), 24.0),
        .neutralPalette = TonalPalette::fromHueAndChroma(hue, 6.0),
        .neutralVariantPalette = TonalPalette::fromHueAndChroma(hue, 8.0),
        .errorPalette = TonalPalette::fromHueAndChroma(25.0, 84.0),
    };
}

// Resolves every role independently from the same scheme. A new role needs an assignment here and
// an entry in ColorScheme::roles(), which lists the same members.
ColorScheme resolveColors(const DynamicScheme& s) {
    ColorScheme c;
    c.primary = argbOf(s, primary());
    c.onPrimary = argbOf(s, onPrimary());
    c.primaryContainer = argbOf(s, primaryContainer());
    c.onPrimaryContainer = argbOf(s, onPrimaryContainer());
    c.primaryFixed = argbOf(s, primaryFixed());
    c.primaryFixedDim = argbOf(s, primaryFixedDim());
    c.onPrimaryFixed = argbOf(s, onPrimaryFixed());
    c.onPrimaryFixedVariant = argbOf(s, onPrimaryFixedVariant());
    c.inversePrimary = argbOf(s, inversePrimary());
    c.secondary = argbOf(s, secondary());
    c.onSecondary = argbOf(s, onSecondary());
    c.secondaryContainer = argbOf(s, secondaryContainer());
    c.onSecondaryContainer = argbOf(s, onSecondaryContainer());
    c.secondaryFixed = argbOf(s, secondaryFixed());
    c.secondaryFixedDim = argbOf(s, secondaryFixedDim());
    c.onSecondaryFixed = argbOf(s, onSecondaryFixed());
    c.onSecondaryFixedVariant = argbOf(s, onSecondaryFixedVariant());
    c.tertiary = argbOf(s, tertiary());
    c.onTertiary = argbOf(s, onTertiary());
    c.tertiaryContainer = argbOf(s, tertiaryContainer());
    c.onTertiaryContainer = argbOf(s, onTertiaryContainer());
    c.tertiaryFixed = argbOf(s, tertiaryFixed());
    c.tertiaryFixedDim = argbOf(s, tertiaryFixedDim());
    c.onTertiaryFixed = argbOf(s, onTertiaryFixed());
    c.onTertiaryFixedVariant = argbOf(s, onTertiaryFixedVariant());
    c.error = argbOf(s, error());
    c.onError = argbOf(s, onError());
    c.errorContainer = argbOf(s, errorContainer());
    c.onErrorContainer = argbOf(s, onErrorContainer());
    c.background = argbOf(s, background());
    c.onBackground = argbOf(s, onBackground());
    c.surface = argbOf(s, surface());
    c.surfaceDim = argbOf(s, surfaceDim());
    c.surfaceBright = argbOf(s, surfaceBright());
    c.surfaceContainerLowest = argbOf(s, surfaceContainerLowest());
    c.surfaceContainerLow = argbOf(s, surfaceContainerLow());
    c.surfaceContainer = argbOf(s, surfaceContainer());
    c.surfaceContainerHigh = argbOf(s, surfaceContainerHigh());
    c.surfaceContainerHighest = argbOf(s, surfaceContainerHighest());
    c.onSurface = argbOf(s, onSurface());
    c.surfaceVariant = argbOf(s, surfaceVariant());
    c.onSurfaceVariant = argbOf(s, onSurfaceVariant());
    c.inverseSurface = argbOf(s, inverseSurface());
    c.inverseOnSurface = argbOf(s, inverseOnSurface());
    c.outline = argbOf(s, outline());
    c.outlineVariant = argbOf(s, outlineVariant());
    c.shadow = argbOf(s, shadow());
    c.scrim = argbOf(s, scrim());
    c.surfaceTint = argbOf(s, surfaceTint());
    return c;
}

} // namespace lumivo::material
