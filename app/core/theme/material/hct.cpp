/*
 * Converts between packed ARGB colours and HCT (hue, chroma, tone): hue and chroma come from a
 * CAM16 appearance model under one fixed set of viewing conditions, and tone is CIE L*. The
 * forward path linearises each sRGB component, takes XYZ, adapts it to the viewing conditions and
 * reads off the CAM16 correlates. The reverse path (solveToArgb) fixes luminance from the tone,
 * first tries a Newton iteration on CAM16 lightness J, and when that leaves the sRGB cube bisects
 * along the cube's cut at that luminance for the colour closest to the requested hue. Both paths
 * read the same conditions through defaultConditions.
 */
#include "core/theme/material/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace lumivo::material {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double pi = std::numbers::pi;

// Row 1 gives luminance Y, the only row lstarFromArgb uses; cam16FromArgb repeats these
// coefficients inline, so changing one without the other makes tone disagree with hue and chroma.
constexpr Mat3 srgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

// XYZ of the white point with Y scaled to 100, the same 0..100 scale as the linearised components.
constexpr Vec3 whitePointD65{95.047, 100.0, 108.883};

// Returns exactly 0 for 0, so a zero channel stays zero through the signed adaptation steps.
double signum(double x) {
    return x < 0 ? -1.0 : x == 0 ? 0.0 : 1.0;
}

// Amounts outside 0..1 extrapolate; standard() passes exactly 1 for its surround, giving stop.
double lerp(double start, double stop, double amount) {
    return (1.0 - amount) * start + amount * stop;
}

// std::fmod keeps the sign of its first argument, so negatives are shifted once: -30 gives 330,
// 720 gives 0; results lie in [0, 360).
double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees = degrees + 360.0;
    return degrees;
}

// Despite the parameter name, each matrix row is dotted with the vector, so output i is row i
// times the input (matrix times column vector).
Vec3 multiply(const Vec3& row, const Mat3& matrix) {
    return {
        row[0] * matrix[0][0] + row[1] * matrix[0][1] + row[2] * matrix[0][2],
        row[0] * matrix[1][0] + row[1] * matrix[1][1] + row[2] * matrix[1][2],
        row[0] * matrix[2][0] + row[1] * matrix[2][1] + row[2] * matrix[2][2],
    };
}

// Alpha (the top byte) is ignored by all three extractors.
int red(Argb argb) {
    return int((argb >> 16) & 0xFF);
}
int green(Argb argb) {
    return int((argb >> 8) & 0xFF);
}
int blue(Argb argb) {
    return int(argb & 0xFF);
}

// Alpha is forced to 0xFF and each component is masked, so an out-of-range int wraps (256 becomes
// 0) rather than clamps; delinearized clamps before calling this.
Argb argbFromRgb(int r, int g, int b) {
    return 0xFF000000u | (Argb(r & 0xFF) << 16) | (Argb(g & 0xFF) << 8) | Argb(b & 0xFF);
}

// An 8-bit sRGB component to linear RGB (0..100).
double linearized(int component) {
    // Below the threshold the curve is linear: component 10 gives 10/255 = 0.0392, then 0.0392 /
    // 12.92 × 100 ≈ 0.3035.
    const double normalized = component / 255.0;
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Linear RGB (0..100) to sRGB (0..255), unrounded.
double trueDelinearized(double component) {
    // The unrounded value lets bisectToLimit locate which 8-bit step boundaries lie between two
    // points.
    const double normalized = component / 100.0;
    double delinearized = 0.0;
    if (normalized <= 0.0031308)
        delinearized = normalized * 12.92;
    else
        delinearized = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return delinearized * 255.0;
}

// Same curve as trueDelinearized, but rounded half up and clamped, so a slight overshoot still
// gives a valid byte: 100.01 yields about 255.01, then 255.
int delinearized(double component) {
    const double normalized = component / 100.0;
    double value = 0.0;
    if (normalized <= 0.0031308)
        value = normalized * 12.92;
    else
        value = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return int(std::clamp(roundHalfUp(value * 255.0), 0.0, 255.0));
}

Argb argbFromLinrgb(const Vec3& linrgb) {
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

// The CIE Lab companding function; the linear branch below e joins the cube-root branch
// continuously.
double labF(double t) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    if (t > e)
        return std::pow(t, 1.0 / 3.0);
    return (kappa * t + 16) / 116;
}

// Inverse of labF; the branch is chosen by comparing the cube of ft with e, the same threshold
// labF tests on t.
double labInvf(double ft) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    if (ft3 > e)
        return ft3;
    return (116 * ft - 16) / kappa;
}

// ---- CAM16 ----

struct ViewingConditions {
    // Field order matters: standard() builds the result with positional brace initialisation.
    double n, aw, nbb, ncb, c, nc;
    Vec3 rgbD;
    double fl, fLRoot, z;

    // The standard conditions of HCT (see hct.h).
    static ViewingConditions standard() {
        const Vec3& xyz = whitePointD65;
        // Adapting luminance from L* 50: Y(50) ≈ 18.42, so (200/π) × 0.1842 ≈ 11.73.
        const double adaptingLuminance = (200.0 / pi) * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        // The white point through the same cone matrix cam16FromArgb uses on each colour; the two
        // must stay identical.
        const double rW = xyz[0] * 0.401288 + xyz[1] * 0.650173 + xyz[2] * -0.051461;
        const double gW = xyz[0] * -0.250268 + xyz[1] * 1.204414 + xyz[2] * 0.045854;
        const double bW = xyz[0] * -0.002079 + xyz[1] * 0.048952 + xyz[2] * 0.953127;
        // surround 2 gives f = 1.0, so c = lerp(0.59, 0.69, 1) = 0.69 and nc = 1.0.
        const double f = 0.8 + surround / 10.0;
        const double c =
            f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
        // Degree of adaptation: with La ≈ 11.73, exp(-53.73 / 92) ≈ 0.558, so d ≈ 1 − 0.155 ≈
        // 0.845; the clamp keeps d in 0..1 for other inputs.
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = d > 1.0 ? 1.0 : d < 0.0 ? 0.0 : d;
        const double nc = f;
        // Per-channel gains that scale the white's response toward 100, fully when d is 1 and
        // partly when d is less.
        const Vec3 rgbD{
            d * (100.0 / rW) + 1.0 - d,
            d * (100.0 / gW) + 1.0 - d,
            d * (100.0 / bW) + 1.0 - d,
        };
        // Luminance-level adaptation factor fl, from the adapting luminance alone.
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        const double fl =
            k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        // Background induction: n = Y(50) / 100 ≈ 0.184, so z ≈ 1.48 + 0.429 ≈ 1.91.
        const double n = yFromLstar(backgroundLstar) / xyz[1];
        const double z = 1.48 + std::sqrt(n);
        const double nbb = 0.725 / std::pow(n, 0.2);
        const double ncb = nbb;
        const Vec3 rgbAFactors{
            std::pow((fl * rgbD[0] * rW) / 100.0, 0.42),
            std::pow((fl * rgbD[1] * gW) / 100.0, 0.42),
            std::pow((fl * rgbD[2] * bW) / 100.0, 0.42),
        };
        const Vec3 rgbA{
            (400.0 * rgbAFactors[0]) / (rgbAFactors[0] + 27.13),
            (400.0 * rgbAFactors[1]) / (rgbAFactors[1] + 27.13),
            (400.0 * rgbAFactors[2]) / (rgbAFactors[2] + 27.13),
        };
        // Achromatic response of the white; it is the denominator of J in cam16FromArgb, so white
        // gets J = 100.
        const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        // Values must follow the field order n, aw, nbb, ncb, c, nc, rgbD, fl, fLRoot, z;
        // reordering fields would silently swap them.
        return {n, aw, nbb, ncb, c, nc, rgbD, fl, std::pow(fl, 0.25), z};
    }
};

// A function-local static is initialised once, on first call, and C++11 makes that initialisation
// thread-safe; the forward and reverse paths share it.
const ViewingConditions& defaultConditions() {
    static const ViewingConditions conditions = ViewingConditions::standard();
    return conditions;
}

// Only hue (degrees, 0..360) and chroma are kept; HCT's tone comes from L*, not from CAM16 J.
struct Cam16 {
    double hue;
    double chroma;
};

Cam16 cam16FromArgb(Argb argb) {
    const ViewingConditions& vc = defaultConditions();
    const double redL = linearized(red(argb));
    const double greenL = linearized(green(argb));
    const double blueL = linearized(blue(argb));
    // The srgbToXyz coefficients written out inline.
    const double x = 0.41233895 * redL + 0.35762064 * greenL + 0.18051042 * blueL;
    const double y = 0.2126 * redL + 0.7152 * greenL + 0.0722 * blueL;
    const double z = 0.01932141 * redL + 0.11916382 * greenL + 0.95034478 * blueL;

    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;

    // Applies the viewing conditions' per-channel adaptation gains.
    const double rD = vc.rgbD[0] * rC;
    const double gD = vc.rgbD[1] * gC;
    const double bD = vc.rgbD[2] * bC;

    // The power is taken of the magnitude so negative channels stay defined; signum restores the
    // sign below.
    const double rAF = std::pow((vc.fl * std::abs(rD)) / 100.0, 0.42);
    const double gAF = std::pow((vc.fl * std::abs(gD)) / 100.0, 0.42);
    const double bAF = std::pow((vc.fl * std::abs(bD)) / 100.0, 0.42);

    const double rA = (signum(rD) * 400.0 * rAF) / (rAF + 27.13);
    const double gA = (signum(gD) * 400.0 * gAF) / (gAF + 27.13);
    const double bA = (signum(bD) * 400.0 * bAF) / (bAF + 27.13);

    // Opponent axes a (red–green) and b (yellow–blue), plus u and p2 for chroma and lightness.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

    // atan2 returns (-π, π]; after conversion and sanitising, hue lies in [0, 360).
    const double atanDegrees = (std::atan2(b, a) * 180.0) / pi;
    const double hue = sanitizeDegrees(atanDegrees);

    const double ac = p2 * vc.nbb;
    // Lightness J; a black input makes ac, and so J and chroma, zero.
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);

    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos((huePrime * pi) / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    // t grows with the colourfulness magnitude sqrt(a² + b²), weighted by the hue eccentricity p1.
    const double t = (p1 * std::sqrt(a * a + b * b)) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double chroma = alpha * std::sqrt(j / 100.0);
    return {hue, chroma};
}

// ---- solving HCT to sRGB ----

constexpr Mat3 scaledDiscountFromLinrgb{{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};

// Maps adapted, discounted components back to linear RGB (0..100) in findResultByJ; hueOf uses the
// forward table.
constexpr Mat3 linrgbFromScaledDiscount{{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};

// Must equal row 1 of srgbToXyz, so the luminance the solver targets is the one tone is measured
// from.
constexpr Vec3 yFromLinrgb{0.2126, 0.7152, 0.0722};

// The linear-RGB values (0..100) at which an 8-bit sRGB component steps: the midpoints
// between consecutive 8-bit values, linearised.
constexpr std::array<double, 255> criticalPlanes{
    0.015176349177441876, 0.045529047532325624, 0.07588174588720938, 0.10623444424209313,
    0.13658714259697685,  0.16693984095186062,  0.19729253930674434, 0.2276452376616281,
    0.2579979360165119,   0.28835063437139563,  0.3188300904430532,  0.350925934958123,
    0.3848314933096426,   0.42057480301049466,  0.458183274052838,   0.4976837250274023,
    0.5391024159806381,   0.5824650784040898,   0.6277969426914107,  0.6751227633498623,
    0.7244668422128921,   0.775853049866786,    0.829304845476233,   0.8848452951698498,
    0.942497089126609,    1.0022825574869039,   1.0642236851973577,  1.1283421258858297,
    1.1946592148522128,   1.2631959812511864,   1.3339731595349034,  1.407011200216447,
    1.4823302800086415,   1.5599503113873272,   1.6398909516233677,  1.7221716113234105,
    1.8068114625156377,   1.8938294463134073,   1.9832442801866852,  2.075074464868551,
    2.1693382909216234,   2.2660538449872063,   2.36523901573795,    2.4669114995532007,
    2.5710888059345764,   2.6777882626779785,   2.7870270208169257,  2.898822059350997,
    3.0131901897720907,   3.1301480604002863,   3.2497121605402226,  3.3718988244681087,
    3.4967242352587946,   3.624204428461639,    3.754355295633311,   3.887192587735158,
    4.022731918402185,    4.160988767090289,    4.301978482107941,   4.445716283538092,
    4.592217266055746,    4.741496401646282,    4.893568542229298,   5.048448422192488,
    5.20615066083972,     5.3666897647573375,   5.5300801301023865,  5.696336044816294,
    5.865471690767354,    6.037501145825082,    6.212438385869475,   6.390297286737924,
    6.571091626112461,    6.7548350853498045,   6.941541251256611,   7.131223617812143,
    7.323895587840543,    7.5195704746346665,   7.7182615035334345,  7.919981813454504,
    8.124744458384042,    8.332562408825165,    8.543448553206703,   8.757415699253682,
    8.974476575321063,    9.194643831691977,    9.417930041841839,   9.644347703669503,
    9.873909240696694,    10.106627003236781,   10.342513269534024,  10.58158024687427,
    10.8238400726681,     11.069304815507364,   11.317986476196008,  11.569896988756009,
    11.825048221409341,   12.083451977536606,   12.345119996613247,  12.610063955123938,
    12.878295467455942,   13.149826086772048,   13.42466730586372,   13.702830557985108,
    13.984327217668513,   14.269168601521828,   14.55736596900856,   14.848930523210871,
    15.143873411576273,   15.44220572664832,    15.743938506781891,  16.04908273684337,
    16.35764934889634,    16.66964922287304,    16.985093187232053,  17.30399201960269,
    17.62635644741625,    17.95219714852476,    18.281524751807332,  18.614349837764564,
    18.95068293910138,    19.290534541298456,   19.633915083172692,  19.98083495742689,
    20.331304511189067,   20.685334046541502,   21.042933821039977,  21.404114048223256,
    21.76888489811322,    22.137256497705877,   22.50923893145328,   22.884842241736916,
    23.264076429332462,   23.6469514538663,     24.033477234264016,  24.42366364919083,
    24.817520537484558,   25.21505769858089,    25.61628489293138,   26.021211842414342,
    26.429848230738664,   26.842203703840827,   27.258287870275353,  27.678110301598522,
    28.10168053274597,    28.529008062403893,   28.96010235337422,   29.39497283293396,
    29.83362889318845,    30.276079891419332,   30.722335150426627,  31.172403958865512,
    31.62629557157785,    32.08401920991837,    32.54558406207592,   33.010999283389665,
    33.4802739966603,     33.953417292456834,   34.430438229418264,  34.911345834551085,
    35.39614910352207,    35.88485700094671,    36.37747846067349,   36.87402238606382,
    37.37449765026789,    37.87891309649659,    38.38727753828926,   38.89959975977785,
    39.41588851594697,    39.93615253289054,    40.460400508064545,  40.98864111053629,
    41.520882981230194,   42.05713473317016,    42.597404951718396,  43.141702194811224,
    43.6900349931913,     44.24241185063697,    44.798841244188324,  45.35933162437017,
    45.92389141541209,    46.49252901546552,    47.065252796817916,  47.64207110610409,
    48.22299226451468,    48.808024568002054,   49.3971762874833,    49.9904556690408,
    50.587870934119984,   51.189430279724725,   51.79514187861014,   52.40501387947288,
    53.0190544071392,     53.637271562750364,   54.259673423945976,  54.88626804504493,
    55.517063457223934,   56.15206766869424,    56.79128866487574,   57.43473440856916,
    58.08241284012621,    58.734331877617365,   59.39049941699807,   60.05092333227251,
    60.715611475655585,   61.38457167773311,    62.057811747619894,  62.7353394731159,
    63.417162620860914,   64.10328893648692,    64.79372614476921,   65.48848194977529,
    66.18756403501224,    66.89098006357258,    67.59873767827808,   68.31084450182222,
    69.02730813691093,    69.74813616640164,    70.47333615344107,   71.20291564160104,
    71.93688215501312,    72.67524319850172,    73.41800625771542,   74.16517879925733,
    74.9167682708136,     75.67278210128072,    76.43322770089146,   77.1981124613393,
    77.96744375590167,    78.74122893956174,    79.51947534912904,   80.30219030335869,
    81.08938110306934,    81.88105503125999,    82.67721935322541,   83.4778813166706,
    84.28304815182372,    85.09272707154808,    85.90692527145302,   86.72564993000343,
    87.54890820862819,    88.3767072518277,     89.2090541872801,    90.04595612594655,
    90.88742016217518,    91.73345337380438,    92.58406282226491,   93.43925555268066,
    94.29903859396902,    95.16341895893969,    96.03240364439274,   96.9059996312159,
    97.78421388448044,    98.6670533535366,     99.55452497210776,
};

// Adding 8π before fmod makes any angle down to −8π non-negative; results lie in [0, 2π).
double sanitizeRadians(double angle) {
    return std::fmod(angle + pi * 8, pi * 2);
}

// The same signed compression as cam16FromArgb, with fl and the channel gains already folded into
// scaledDiscountFromLinrgb.
double chromaticAdaptation(double component) {
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

// Returns radians in (-π, π], unlike Cam16's degrees; every comparison goes through
// areInCyclicOrder, which sanitises differences, so the target's [0, 2π) range can be mixed in.
double hueOf(const Vec3& linrgb) {
    const Vec3 scaledDiscount = multiply(linrgb, scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaledDiscount[0]);
    const double gA = chromaticAdaptation(scaledDiscount[1]);
    const double bA = chromaticAdaptation(scaledDiscount[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when, turning the positive way from a, b comes before c: for 350°, 10°, 30° the offsets are
// 20° and 40°, so true.
bool areInCyclicOrder(double a, double b, double c) {
    const double deltaAB = sanitizeRadians(b - a);
    const double deltaAC = sanitizeRadians(c - a);
    return deltaAB < deltaAC;
}

// Fraction of the way from source to target at which mid lies; the caller only uses it on an axis
// where the two endpoints differ, so the divisor is non-zero.
double intercept(double source, double mid, double target) {
    return (mid - source) / (target - source);
}

Vec3 lerpPoint(const Vec3& source, double t, const Vec3& target) {
    return {
        source[0] + (target[0] - source[0]) * t,
        source[1] + (target[1] - source[1]) * t,
        source[2] + (target[2] - source[2]) * t,
    };
}

// The point on the segment whose coordinate on the given axis equals coordinate.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis) {
    const double t = intercept(source[axis], coordinate, target[axis]);
    return lerpPoint(source, t, target);
}

bool isBounded(double x) {
    return 0.0 <= x && x <= 100.0;
}

// The nth of the 12 edges of the RGB cube where it meets the plane of luminance y; all
// components -1 when the plane misses that edge.
Vec3 nthVertex(double y, int n) {
    const double kR = yFromLinrgb[0];
    const double kG = yFromLinrgb[1];
    const double kB = yFromLinrgb[2];
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    // Callers test only the first component against zero; bounded components are never negative,
    // so that test is enough.
    const Vec3 none{-1.0, -1.0, -1.0};
    if (n < 4) {
        const double g = coordA;
        const double b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : none;
    }
    if (n < 8) {
        const double b = coordA;
        const double r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : none;
    }
    const double r = coordA;
    const double g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : none;
}

// Walks the points where the luminance plane cuts the cube and narrows two of them, left and
// right, to bracket targetHue. The first point seeds both ends. The second is always used to
// split. After that, only points whose hue lies cyclically between the current ends can replace
// the end on their side of the target. If no point is found, both ends stay at −1.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; n++) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0)
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = mid;
            right = mid;
            leftHue = midHue;
            rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

Vec3 midpoint(const Vec3& a, const Vec3& b) {
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

// Plane i lies between 8-bit values i and i+1, that is, at i + 0.5, so floor(x − 0.5) is the
// nearest plane at or below x: 10.3 gives 9, whose value is 9.5. At most 0.5 it gives −1, meaning
// no plane below.
int criticalPlaneBelow(double x) {
    return int(std::floor(x - 0.5));
}

// ceil(x − 0.5) is the nearest plane at or above x: 10.3 gives 10, whose value is 10.5.
int criticalPlaneAbove(double x) {
    return int(std::ceil(x - 0.5));
}

// Refines the bracketing segment one axis at a time by binary search over the 8-bit step
// boundaries between its ends. Each round cuts the segment at a boundary's linear value and keeps
// the half whose hue range holds the target. The search ends when the bounds are adjacent, leaving
// the ends within one 8-bit step on that axis. The midpoint of the final segment is returned.
Vec3 bisectToLimit(double y, double targetHue) {
    const auto segment = bisectToSegment(y, targetHue);
    Vec3 left = segment[0];
    double leftHue = hueOf(left);
    Vec3 right = segment[1];
    for (int axis = 0; axis < 3; axis++) {
        if (left[axis] != right[axis]) {
            int lPlane = -1;
            int rPlane = 255;
            // Below and Above swap with the direction of travel, so both bounds fall inside the
            // segment on this axis.
            if (left[axis] < right[axis]) {
                lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
                rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
            } else {
                lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
                rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
            }
            // Eight halvings cover all 255 planes. Because the loop breaks once the bounds differ
            // by at most 1, mPlane lies strictly between them, within 0..254 for bounds in
            // −1..255.
            for (int i = 0; i < 8; i++) {
                if (std::abs(rPlane - lPlane) <= 1)
                    break;
                const int mPlane = int(std::floor((lPlane + rPlane) / 2.0));
                const double midPlaneCoordinate = criticalPlanes[std::size_t(mPlane)];
                const Vec3 mid = setCoordinate(left, midPlaneCoordinate, right, axis);
                const double midHue = hueOf(mid);
                if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                    right = mid;
                    rPlane = mPlane;
                } else {
                    left = mid;
                    leftHue = midHue;
                    lPlane = mPlane;
                }
            }
        }
    }
    return midpoint(left, right);
}

// Inverse of chromaticAdaptation; when |adapted| exceeds 400 the ratio turns negative and is
// floored to 0.
double inverseChromaticAdaptation(double adapted) {
    const double adaptedAbs = std::abs(adapted);
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Newton's method on J for the colour of the hue and chroma at luminance y; 0 when it does
// not land inside the sRGB cube.
Argb findResultByJ(double hueRadians, double chroma, double y) {
    // Starting guess for J: Y ≈ 18.42 gives 11 × 4.29 ≈ 47.2.
    double j = std::sqrt(y) * 11.0;
    const ViewingConditions& vc = defaultConditions();
    // Undoes the factor cam16FromArgb multiplies into alpha.
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int iterationRound = 0; iterationRound < 5; iterationRound++) {
        const double jNormalized = j / 100.0;
        // Alpha is set to zero outright when chroma or J is zero, avoiding a division by zero.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        // Inverts the J formula of cam16FromArgb to recover the achromatic response.
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        // Magnitude of the opponent vector (a, b) that gives this t at this hue and p2.
        const double gamma =
            23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        // Recovers the adapted channels from p2, a and b, undoing the opponent combination of
        // cam16FromArgb.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = multiply(scaled, linrgbFromScaledDiscount);
        // A negative channel puts the colour outside the cube. 0 serves as the failure value
        // because argbFromRgb always sets alpha, so a real result is never 0.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return 0;
        const double fnj =
            yFromLinrgb[0] * linrgb[0] + yFromLinrgb[1] * linrgb[1] + yFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return 0;
        // Accepts the result after converging within 0.002 of the target luminance, or on the
        // fifth round, allowing channels up to 100.01 for rounding slack.
        if (iterationRound == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return 0;
            return argbFromLinrgb(linrgb);
        }
        // Newton's step, with 2·fn(j)/j standing in for fn'(j).
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

// Returns a solved ARGB colour for hue, chroma and tone: exact when the Newton solve lands inside
// the cube, otherwise the closest hue found at that tone.
Argb solveToArgb(double hueDegrees, double chroma, double lstar) {
    // Near-zero chroma and tones at or past the ends become a grey of that tone; delinearized
    // clamps any tone outside 0..100.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return argbFromLstar(lstar);
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180 * pi;
    const double y = yFromLstar(lstar);
    const Argb exactAnswer = findResultByJ(hueRadians, chroma, y);
    if (exactAnswer != 0)
        return exactAnswer;
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

} // namespace

// Ties go toward +∞, so −2.5 gives −2, while std::round gives −3.
double roundHalfUp(double value) {
    const double floor = std::floor(value);
    return value - floor >= 0.5 ? floor + 1.0 : floor;
}

// Only the Y component of the product is used; white gives linear 100 on each channel, so Y = 100,
// labF(1) = 1 and L* = 100.
double lstarFromArgb(Argb argb) {
    const Vec3 linear{linearized(red(argb)), linearized(green(argb)), linearized(blue(argb))};
    const double y = multiply(linear, srgbToXyz)[1];
    return 116.0 * labF(y / 100.0) - 16.0;
}

double yFromLstar(double lstar) {
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

double lstarFromY(double y) {
    return labF(y / 100.0) * 116.0 - 16.0;
}

// A grey of the given tone: L* 50 gives Y ≈ 18.42, then about 118.9 after companding, which rounds
// to 119 (0xFF777777).
Argb argbFromLstar(double lstar) {
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

// Keeps the given ARGB, alpha included, while hue, chroma and tone are measured from its RGB bytes
// alone.
Hct::Hct(Argb argb) : _argb(argb) {
    const Cam16 cam = cam16FromArgb(argb);
    _hue = cam.hue;
    _chroma = cam.chroma;
    _tone = lstarFromArgb(argb);
}

// The stored hue, chroma and tone are measured from the solved colour, so they can differ from the
// request, for example lower chroma where the request lies outside sRGB.
Hct Hct::from(double hue, double chroma, double tone) {
    return Hct(solveToArgb(hue, chroma, tone));
}

Hct Hct::fromArgb(Argb argb) {
    return Hct(argb);
}

} // namespace lumivo::material
