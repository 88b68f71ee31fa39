/*
 * Parses an update feed in the appcast form of RSS into AppcastItems and compares version strings.
 * parseAppcast walks the document with QXmlStreamReader and refuses documents with a DTD, an
 * entity reference or a root other than plain <rss>. It hands each <item> to readItem, and any
 * refusal or XML error leaves the result with an error and no items. The version helpers share
 * versionParts, which turns a dotted version into digit runs without leading zeros, so numbers of
 * any length compare without overflow.
 */
#include "engine/platform/updates/appcast.h"

#include <QXmlStreamReader>

namespace lumivo::updates {

namespace {

bool isAppcastName(const QXmlStreamReader& xml, QStringView name) {
    return xml.namespaceUri() == QLatin1String(appcastNamespace) && xml.name() == name;
}

bool isPlainName(const QXmlStreamReader& xml, QStringView name) {
    return xml.namespaceUri().isEmpty() && xml.name() == name;
}

// Whitespace inside the attribute is dropped before strict Base64 decoding; an empty result means
// the item carries no such signature.
QByteArray decodeSignature(QStringView text) {
    QByteArray compact = text.toLatin1();
    compact.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
    if (compact.isEmpty()) {
        return {};
    }
    auto decoded =
        QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok ||
        decoded.decoded.isEmpty()) {
        // Kept as it stands: present, so the item is not taken as unsigned, and it can
        // never verify.
        return compact;
    }
    return decoded.decoded;
}

// A length of " 42 " gives 42; a negative, non-numeric or empty length gives -1.
qint64 parseLength(QStringView text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

// Only absolute URLs are kept; a relative or malformed one becomes an empty QUrl.
QUrl parseUrl(QStringView text) {
    const QUrl url(text.trimmed().toString(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

QString refusal(const QString& why) {
    return QStringLiteral("The update feed was refused: %1.").arg(why);
}

// Reads the current <item> up to its end element. Returns false when the document is refused
// (error set) or broken (the reader's error).
bool readItem(QXmlStreamReader& xml, AppcastItem& item, QString& error) {
    // Version values from the item's own elements are applied after the loop, so they win over the
    // enclosure whichever comes first.
    QString elementVersion;
    QString elementShortVersion;
    bool haveEnclosure = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EntityReference) {
            error = refusal(QStringLiteral("it has an entity reference (&%1;)").arg(xml.name()));
            return false;
        }
        if (token == QXmlStreamReader::EndElement) {
            break; // every child below is read to its end, so this ends the item
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        // Title and description keep the text of nested elements, while the version and link
        // fields skip nested elements.
        if (isPlainName(xml, u"title")) {
            item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isPlainName(xml, u"description")) {
            item.releaseNotes =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isAppcastName(xml, u"releaseNotesLink")) {
            item.releaseNotesLink =
                parseUrl(xml.readElementText(QXmlStreamReader::SkipChildElements));
        } else if (isAppcastName(xml, u"version")) {
            elementVersion = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (isAppcastName(xml, u"shortVersionString")) {
            elementShortVersion =
                xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (isAppcastName(xml, u"minimumSystemVersion")) {
            item.minimumSystemVersion =
                xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (isPlainName(xml, u"enclosure") && !haveEnclosure) {
            haveEnclosure = true;
            const auto attributes = xml.attributes();
            // Standard attributes are looked up with no namespace; the version and signature
            // attributes are looked up in the appcast namespace.
            const QLatin1String ns(appcastNamespace);
            item.enclosureUrl = parseUrl(attributes.value(QString(), QStringLiteral("url")));
            item.length = parseLength(attributes.value(QString(), QStringLiteral("length")));
            item.enclosureType =
                attributes.value(QString(), QStringLiteral("type")).trimmed().toString();
            item.version = attributes.value(ns, QStringLiteral("version")).trimmed().toString();
            item.shortVersionString =
                attributes.value(ns, QStringLiteral("shortVersionString")).trimmed().toString();
            item.dsaSignature = decodeSignature(attributes.value(ns, QStringLiteral("dsaSignature")));
            item.edSignature = decodeSignature(attributes.value(ns, QStringLiteral("edSignature")));
            // Skipping to the enclosure's end element keeps the EndElement test above for the
            // item's own end.
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // A broken document leaves error empty; parseAppcast then reports the reader's error instead.
    if (xml.hasError()) {
        return false;
    }
    // The item's own elements take precedence over the enclosure's attributes.
    if (!elementVersion.isEmpty()) {
        item.version = elementVersion;
    }
    if (!elementShortVersion.isEmpty()) {
        item.shortVersionString = elementShortVersion;
    }
    // With only a version, the short version repeats it: version 412 and no short version gives
    // 412 for both.
    if (item.shortVersionString.isEmpty()) {
        item.shortVersionString = item.version;
    }
    return true;
}

// Splits a version into decimal runs with leading zeros stripped: " 1.02.0 " gives 1, 2, 0, and 00
// gives 0. An empty part, as in 1..2 or a trailing dot, or any non-digit, as in 1.0b, makes it no
// version.
std::optional<std::vector<QStringView>> versionParts(QStringView version) {
    version = version.trimmed();
    if (version.isEmpty()) {
        return std::nullopt;
    }
    std::vector<QStringView> parts;
    for (QStringView part : version.split(u'.')) {
        if (part.isEmpty()) {
            return std::nullopt;
        }
        for (QChar c : part) {
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
        }
        while (part.size() > 1 && part.front() == u'0') {
            part = part.sliced(1);
        }
        parts.push_back(part);
    }
    return parts;
}

// Compares two runs of decimal digits without leading zeros, of any length.
int compareNumbers(QStringView a, QStringView b) {
    // Since zeros were stripped, a longer run is the larger number: 10 beats 9 by size alone, and
    // runs of equal size compare character by character.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

} // namespace

AppcastParseResult parseAppcast(const QByteArray& document) {
    AppcastParseResult result;
    QXmlStreamReader xml(document);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            // Items read before the refusal are dropped.
            result.items.clear();
            result.error = refusal(QStringLiteral("it has a document type declaration (DTD)"));
            return result;
        }
        if (token == QXmlStreamReader::EntityReference) {
            result.items.clear();
            result.error =
                refusal(QStringLiteral("it has an entity reference (&%1;)").arg(xml.name()));
            return result;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        if (!sawRoot) {
            sawRoot = true;
            // Only the first start element is checked as the root; an <rss> in a namespace is
            // refused too.
            if (!isPlainName(xml, u"rss")) {
                result.error = refusal(
                    QStringLiteral("its root element is <%1>, not <rss>").arg(xml.qualifiedName()));
                return result;
            }
            continue;
        }
        if (isPlainName(xml, u"item")) {
            AppcastItem item;
            // readItem may leave error empty when the XML broke; the check after the loop then
            // fills it in.
            if (!readItem(xml, item, result.error)) {
                break;
            }
            result.items.push_back(std::move(item));
        }
    }
    if (result.error.isEmpty() && xml.hasError()) {
        result.error = QStringLiteral("The update feed is not well-formed XML: %1 (line %2).")
                           .arg(xml.errorString())
                           .arg(xml.lineNumber());
    }
    if (result.error.isEmpty() && !sawRoot) {
        result.error = refusal(QStringLiteral("it has no root element"));
    }
    if (!result.error.isEmpty()) {
        result.items.clear();
    }
    return result;
}

bool isDottedVersion(const QString& version) {
    return versionParts(version).has_value();
}

bool isDisplayVersion(const QString& version) {
    // maxDisplayVersionLength caps the whole text, suffix included.
    if (version.isEmpty() || version.size() > maxDisplayVersionLength) {
        return false;
    }
    // Only the first hyphen splits the number from the suffix, so 2.1-rc-1 is refused for the
    // hyphen left in its suffix.
    const qsizetype hyphen = version.indexOf(u'-');
    const QStringView numbers = QStringView(version).first(hyphen < 0 ? version.size() : hyphen);
    // Whitespace around the numeric part is refused here, though versionParts alone would trim it.
    if (numbers.trimmed().size() != numbers.size() || !versionParts(numbers)) {
        return false;
    }
    if (hyphen < 0) {
        return true;
    }
    // 2.1.0-beta.3 passes with suffix parts beta and 3; 2.1- yields one empty part and is refused.
    for (QStringView part : QStringView(version).sliced(hyphen + 1).split(u'.')) {
        if (part.isEmpty()) {
            return false;
        }
        for (QChar c : part) {
            const bool plain =
                (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            if (!plain) {
                return false;
            }
        }
    }
    return true;
}

std::optional<int> compareVersions(const QString& a, const QString& b) {
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    // If either side is not a dotted version, the pair cannot be compared.
    if (!left || !right) {
        return std::nullopt;
    }
    // The shorter version is padded with zeros: 1.2 and 1.2.0 are equal, and 1.10 comes after 1.9.
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        const QStringView x = i < left->size() ? (*left)[i] : QStringView(u"0");
        const QStringView y = i < right->size() ? (*right)[i] : QStringView(u"0");
        const int order = compareNumbers(x, y);
        if (order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}

} // namespace lumivo::updates
