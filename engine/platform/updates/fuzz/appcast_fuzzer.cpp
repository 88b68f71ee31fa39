// Feeds arbitrary bytes to the appcast parser and the version comparison. The parser must
// either refuse the document with a reason and no items or give items; every version it
// yields must compare consistently: equal to itself, and in opposite directions both ways.
// A text taken as a display version holds nothing but ASCII letters, digits, dots and
// hyphens, starts with a digit and is short.

#include "engine/platform/updates/appcast.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace lumivo::updates;

[[noreturn]] void failure(const char* what) {
    std::fprintf(stderr, "appcast_fuzzer: %s\n", what);
    std::abort();
}

void checkVersions(const QString& a, const QString& b) {
    const auto forward = compareVersions(a, b);
    const auto backward = compareVersions(b, a);
    if (forward.has_value() != (isDottedVersion(a) && isDottedVersion(b))) {
        failure("compareVersions and isDottedVersion disagree");
    }
    if (forward.has_value() != backward.has_value()) {
        failure("comparison parses one way only");
    }
    if (forward && *forward != -*backward) {
        failure("comparison is not antisymmetric");
    }
    if (isDottedVersion(a) && compareVersions(a, a) != 0) {
        failure("a version differs from itself");
    }
}

void checkDisplayVersion(const QString& version) {
    if (!isDisplayVersion(version)) {
        return;
    }
    if (version.size() > maxDisplayVersionLength || version.front() < u'0' ||
        version.front() > u'9') {
        failure("a display version is too long or does not start with a digit");
    }
    for (QChar c : version) {
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                           (c >= u'A' && c <= u'Z') || c == u'.' || c == u'-';
        if (!plain) {
            failure("a display version holds more than letters, digits, dots and hyphens");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
    const AppcastParseResult result = parseAppcast(document);
    if (!result.error.isEmpty() && !result.items.empty()) {
        failure("a refused document has items");
    }
    QString previous = QStringLiteral("1.0");
    for (const AppcastItem& item : result.items) {
        checkVersions(item.version, previous);
        checkVersions(item.shortVersionString, item.minimumSystemVersion);
        checkDisplayVersion(item.shortVersionString);
        previous = item.version;
    }
    // The bytes as a version too: the comparison must hold on any text.
    const QString text = QString::fromUtf8(document.left(64));
    checkVersions(text, previous);
    checkDisplayVersion(text);
    return 0;
}
