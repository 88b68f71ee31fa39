#pragma once

// The update feed's document: an RSS 2.0 appcast, its items, and dotted version numbers.
// Qt Core only (the fuzz build links it alone).

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace lumivo::updates {

// The namespace of the appcast elements and attributes in an RSS feed.
inline constexpr const char* appcastNamespace =
    "http://www.andymatuschak.org/xml-namespaces/sparkle";

// One <item> of an appcast.
struct AppcastItem {
    QString version;            // sparkle:version (enclosure attribute or element)
    QString shortVersionString; // sparkle:shortVersionString, else the version
    QString title;
    QString releaseNotes;       // <description> text, or empty
    QUrl releaseNotesLink;      // sparkle:releaseNotesLink, or empty
    QUrl enclosureUrl;
    QString enclosureType;      // the enclosure's MIME type, or empty
    qint64 length = -1;         // enclosure length in bytes; -1 when absent
    // Decoded sparkle:dsaSignature / sparkle:edSignature, or empty when absent. A value that
    // is not base64 is kept as its text, so that it is present and fails verification.
    QByteArray dsaSignature;
    QByteArray edSignature;
    QString minimumSystemVersion;
};

// The result of parsing: the items, or the reason the document was refused.
struct AppcastParseResult {
    std::vector<AppcastItem> items;
    QString error; // empty on success
};

// Parses an appcast document. Refuses DTDs and entity references outright; never reads
// anything but the given bytes.
AppcastParseResult parseAppcast(const QByteArray& document);

// Compares dotted versions ("1.10.2" > "1.9"; missing parts count as 0, so "1.2" equals
// "1.2.0"). Returns <0, 0, >0; nullopt when either side does not parse (a malformed version
// is never newer).
std::optional<int> compareVersions(const QString& a, const QString& b);

// Whether the text is a dotted version compareVersions accepts.
bool isDottedVersion(const QString& version);

// Whether the text may be shown as an item's version (sparkle:shortVersionString): dotted
// numbers ("1.2.0"), maybe with one short suffix of ASCII letters and digits after a hyphen
// ("1.2.0-beta.1", "2.0-rc2"); nothing else, no spaces, at most maxDisplayVersionLength
// characters. Markup or prose in a feed's version never reaches a window.
inline constexpr qsizetype maxDisplayVersionLength = 32;
bool isDisplayVersion(const QString& version);

} // namespace lumivo::updates
