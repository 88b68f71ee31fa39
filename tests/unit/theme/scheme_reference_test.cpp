// The colour schemes grown from a seed, compared with the reference implementation of
// Material 3 dynamic colour (@material/material-color-utilities, installed from
// reference/package-lock.json into the build tree): every role of the light and dark scheme of
// every seed below must be the same 32-bit colour. The reference runs in node once per test
// program; its answers are compared here.

#include "core/theme/material/color_scheme.h"
#include "core/theme/material/hct.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace lumivo {
namespace {

using material::Argb;

// A named seed: `what` labels failure messages through describeSeed, and `argb` is the 32-bit
// colour handed to both implementations, alpha included.
struct Seed {
    const char* what;
    Argb argb;
};

// Saturated primaries and secondaries, the fallback green, greys at both ends, the accent
// colours that desktops ship, and a spread of everyday colours.
const std::vector<Seed> seeds = {
    {"red", 0xFFFF0000},
    {"green", 0xFF00FF00},
    {"blue", 0xFF0000FF},
    {"yellow", 0xFFFFFF00},
    {"cyan", 0xFF00FFFF},
    {"magenta", 0xFFFF00FF},
    {"fallback green", 0xFF4CAF50},
    {"grey", 0xFF808080},
    {"near-black", 0xFF010101},
    {"near-white", 0xFFFEFEFE},
    {"black", 0xFF000000},
    {"white", 0xFFFFFFFF},
    {"bluish grey", 0xFF7F8081},
    {"windows default accent", 0xFF0078D4},
    {"gnome blue", 0xFF3584E4},
    {"gnome purple", 0xFF9141AC},
    {"kde blue", 0xFF3DAEE9},
    {"material baseline purple", 0xFF6750A4},
    {"orange", 0xFFFF9800},
    {"brown", 0xFF795548},
    {"olive", 0xFF808000},
    {"teal", 0xFF009688},
    {"pink", 0xFFE91E63},
    {"navy", 0xFF000080},
    {"maroon", 0xFF800000},
    {"dark green", 0xFF003300},
    {"pastel yellow", 0xFFFFF9C4},
    {"pastel pink", 0xFFF8BBD0},
    {"half-transparent green", 0x804CAF50},
};

// A deterministic spread of further seeds over the whole sRGB cube.
std::vector<Argb> spreadSeeds() {
    std::vector<Argb> out;
    // Each step is a linear congruential update whose multiply and add wrap modulo 2^32 through
    // unsigned arithmetic, so the 40 seeds are the same on every run and every platform.
    std::uint32_t state = 0x2545F491;
    for (int i = 0; i < 40; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state become red, green and blue, and the alpha byte is forced to
        // 0xFF, so a state of 0x12345678 gives the seed 0xFF123456; every spread seed is opaque.
        out.push_back(0xFF000000u | (state >> 8));
    }
    return out;
}

// The 29 named seeds in table order, then the 40 spread ones: 69 in all. The reference gets and
// answers them in this order and the tests compare by index, so a change here reorders both sides
// together. The deprecated-scheme test relies on the fallback green staying at index 6.
std::vector<Argb> allSeeds() {
    std::vector<Argb> out;
    for (const Seed& seed : seeds)
        out.push_back(seed.argb);
    for (Argb seed : spreadSeeds())
        out.push_back(seed);
    return out;
}

// One colour asked of the HCT solver, passed to Hct::from and to the reference as hue, chroma and
// tone, in this order.
struct HctRequest {
    double hue, chroma, tone;
};

// In gamut and out of it (the solver's bisection), at the ends of the tone range and on
// hue boundaries.
std::vector<HctRequest> hctRequests() {
    std::vector<HctRequest> out;
    // 24 hues (0 to 345 in steps of 15) times 8 chromas times 16 tones give 3072 requests; the
    // three below bring it to 3075.
    for (double hue = 0; hue < 360; hue += 15)
        for (double chroma : {0.0, 4.0, 16.0, 36.0, 48.0, 84.0, 120.0, 200.0})
            for (double tone : {0.0, 0.5, 5.0, 10.0, 25.0, 40.0, 49.5, 50.0, 63.3, 80.0, 90.0, 95.0,
                                98.0, 99.0, 99.99, 100.0})
                out.push_back({hue, chroma, tone});
    // Hues just under 360, below 0 and above 360, so both sides must treat hues outside [0, 360)
    // alike.
    out.push_back({359.999, 36, 40});
    out.push_back({-30, 36, 40});
    out.push_back({400, 36, 40});
    return out;
}

std::string hex(Argb argb) {
    char text[16];
    // %08X pads to eight upper-case digits, so a colour with alpha 0 still prints all eight, e.g.
    // 0x00000001; the text needs 11 of the 16 chars.
    std::snprintf(text, sizeof text, "0x%08X", unsigned(argb));
    return text;
}

using RoleValues = std::map<std::string, Argb>;

// One scheme as the reference answered it; `seed` is echoed back so the test can check the answers
// came in the order asked.
struct ReferenceScheme {
    Argb seed = 0;
    RoleValues light;
    RoleValues dark;
};

// Everything the single run of the reference produced. When `error` is set, the other fields are
// left empty and each test stops at its first assertion with that text. `version` goes only into
// failure messages, and `hct` holds one colour per hctRequests() entry, in order.
struct Reference {
    std::string error; // empty when the reference answered
    std::string version;
    std::vector<ReferenceScheme> schemes;
    std::vector<ReferenceScheme> legacy;
    std::vector<Argb> hct;
};

// JSON numbers are doubles, and every 32-bit colour fits exactly in a double's 53-bit mantissa, so
// the round trip through JSON gives back the same Argb.
RoleValues roleValues(const QJsonObject& object) {
    RoleValues out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out[it.key().toStdString()] = Argb(it.value().toDouble());
    return out;
}

// A missing or non-object entry gives an object with no keys, hence a seed of 0 and empty role
// maps, which the index checks in the tests then report.
std::vector<ReferenceScheme> referenceSchemes(const QJsonArray& array) {
    std::vector<ReferenceScheme> out;
    for (const QJsonValue& entry : array) {
        const QJsonObject object = entry.toObject();
        out.push_back({Argb(object["seed"].toDouble()), roleValues(object["light"].toObject()),
                       roleValues(object["dark"].toObject())});
    }
    return out;
}

// Sends one compact JSON request on node's standard input (the seeds, the role names to answer and
// the HCT triples) and reads one JSON object from its standard output. Failures are stored in
// `error` rather than thrown, so every test sharing the answer reports the same text.
Reference askReference() {
    QJsonArray seedsJson;
    for (Argb seed : allSeeds())
        seedsJson.append(double(seed));
    QJsonArray rolesJson;
    for (const auto& role : ColorScheme::roles())
        rolesJson.append(QString::fromLatin1(role.name.data(), qsizetype(role.name.size())));
    QJsonArray hctJson;
    for (const HctRequest& request : hctRequests())
        hctJson.append(QJsonArray{request.hue, request.chroma, request.tone});
    const QByteArray request =
        QJsonDocument(QJsonObject{{"seeds", seedsJson}, {"roles", rolesJson}, {"hct", hctJson}})
            .toJson(QJsonDocument::Compact);

    Reference reference;
    QProcess node;
    // node is started with the reference script and the folder holding the installed npm package;
    // both paths come from the build's definitions.
    node.start(QStringLiteral(LUMIVO_NODE),
               {QStringLiteral(LUMIVO_SCHEME_REFERENCE), QStringLiteral(LUMIVO_NPM_FOLDER)});
    if (!node.waitForStarted(10000)) {
        reference.error = "node did not start: " + node.errorString().toStdString();
        return reference;
    }
    node.write(request);
    // Closing the write side gives the script its end of input so it can answer; without it,
    // waitForFinished would wait out its 60 s.
    node.closeWriteChannel();
    if (!node.waitForFinished(60000) || node.exitStatus() != QProcess::NormalExit ||
        node.exitCode() != 0) {
        reference.error = "the reference failed: " + node.readAllStandardError().toStdString();
        return reference;
    }
    QJsonParseError parseError;
    // Output is read only after a normal exit with code 0; a crash or a non-zero exit has already
    // returned with standard error instead.
    const QJsonDocument answer = QJsonDocument::fromJson(node.readAllStandardOutput(), &parseError);
    if (!answer.isObject()) {
        reference.error =
            "the reference answered no JSON: " + parseError.errorString().toStdString();
        return reference;
    }
    const QJsonObject object = answer.object();
    // Missing keys give an empty string or empty arrays, which the size assertions in the tests
    // then catch.
    reference.version = object["version"].toString().toStdString();
    reference.schemes = referenceSchemes(object["schemes"].toArray());
    reference.legacy = referenceSchemes(object["legacy"].toArray());
    for (const QJsonValue& value : object["hct"].toArray())
        reference.hct.push_back(Argb(value.toDouble()));
    return reference;
}

// A function-local static: node runs once, for whichever test asks first, and later tests reuse
// that answer.
const Reference& reference() {
    static const Reference answer = askReference();
    return answer;
}

// Adds the table's name to a named seed, so failures read like "0xFF4CAF50 (fallback green)";
// spread seeds show only their hex.
std::string describeSeed(Argb seed) {
    for (const Seed& named : seeds)
        if (named.argb == seed)
            return hex(seed) + " (" + named.what + ")";
    return hex(seed);
}

// Compares one scheme role by role; answers how many roles differ.
int compareScheme(Argb seed, Brightness brightness, const RoleValues& expected) {
    const ColorScheme scheme = schemeFromSeed(seed, brightness);
    const char* mode = brightness == Brightness::dark ? "dark" : "light";
    int mismatches = 0;
    for (const auto& role : ColorScheme::roles()) {
        // A role missing from the reference's answer counts as a mismatch rather than stopping the
        // comparison.
        const auto found = expected.find(std::string(role.name));
        if (found == expected.end()) {
            ADD_FAILURE() << "the reference has no role " << role.name;
            ++mismatches;
            continue;
        }
        // The role's field is read through its member pointer, so the roles list alone decides
        // which fields are compared.
        const Argb actual = scheme.*role.member;
        if (actual != found->second) {
            ADD_FAILURE() << describeSeed(seed) << " " << mode << " " << role.name << ": "
                          << hex(actual) << ", the reference " << hex(found->second);
            ++mismatches;
        }
    }
    return mismatches;
}

// Each differing role is reported on its own; the final count sets them against the whole, 69
// seeds times two brightnesses times the number of roles.
TEST(SchemeFromSeed, EveryRoleOfEverySeedIsTheReferenceColour) {
    const Reference& ref = reference();
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    const std::vector<Argb> expectedSeeds = allSeeds();
    ASSERT_EQ(ref.schemes.size(), expectedSeeds.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < expectedSeeds.size(); ++i) {
        // Checks that the reference kept the request's order before comparing by index.
        ASSERT_EQ(ref.schemes[i].seed, expectedSeeds[i]);
        // Only the light map's size is checked here; compareScheme reports roles missing from
        // either map one by one.
        ASSERT_EQ(ref.schemes[i].light.size(), ColorScheme::roles().size());
        mismatches += compareScheme(expectedSeeds[i], Brightness::light, ref.schemes[i].light);
        mismatches += compareScheme(expectedSeeds[i], Brightness::dark, ref.schemes[i].dark);
    }
    EXPECT_EQ(mismatches, 0) << "of " << expectedSeeds.size() * 2 * ColorScheme::roles().size()
                             << " role values (reference " << ref.version << ")";
}

// Each of the 3075 requests goes through our Hct::from and toArgb and must land on exactly the
// reference's colour.
TEST(SchemeFromSeed, HctSolverLandsOnTheReferenceColour) {
    const Reference& ref = reference();
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    const std::vector<HctRequest> requests = hctRequests();
    ASSERT_EQ(ref.hct.size(), requests.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const HctRequest& r = requests[i];
        const Argb actual = material::Hct::from(r.hue, r.chroma, r.tone).toArgb();
        if (actual != ref.hct[i]) {
            ++mismatches;
            ADD_FAILURE() << "HCT(" << r.hue << ", " << r.chroma << ", " << r.tone
                          << "): " << hex(actual) << ", the reference " << hex(ref.hct[i]);
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << requests.size();
}

// The reference's deprecated Scheme.light/dark grows a different scheme from the same seed
// (its primary keeps the seed's chroma of at least 48, tonal spot uses 36): the roles above
// match the tonal-spot scheme, which is the default of Material 3 dynamic colour.
TEST(SchemeFromSeed, TheDeprecatedSchemeOfTheReferenceIsNotTheOneMatched) {
    const Reference& ref = reference();
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    ASSERT_FALSE(ref.legacy.empty());
    // ref.legacy follows the same seed order, so index 6 is the seventh named seed, the fallback
    // green, which the next assertion checks.
    const ReferenceScheme& fallback = ref.legacy[6];
    ASSERT_EQ(fallback.seed, 0xFF4CAF50u);
    // The primaries must differ in both modes, which shows the colours matched in the first test
    // are not those of the deprecated scheme. at() throws if the reference left out primary, and
    // the test reports that as a failure.
    EXPECT_NE(schemeFromSeed(fallback.seed, Brightness::light).primary,
              fallback.light.at("primary"));
    EXPECT_NE(schemeFromSeed(fallback.seed, Brightness::dark).primary, fallback.dark.at("primary"));
}

} // namespace
} // namespace lumivo
