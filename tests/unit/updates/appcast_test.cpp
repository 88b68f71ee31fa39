/*
 * Tests the appcast parser, the dotted-version comparison and the check for versions fit for
 * display. parseAppcast takes raw bytes and returns a list of items plus an error string, which
 * stays empty when the parse succeeds. The feed helper wraps item markup in an RSS 2.0 document
 * and lets a test choose the namespace prefix, which shows that elements are matched by namespace,
 * not by prefix. A refused document must give an error and no items. compareVersions returns -1, 0
 * or 1, or nullopt when either side fails isDottedVersion.
 */
#include "engine/platform/updates/appcast.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>

namespace lumivo::updates {
namespace {

// Places the items in a channel under an unprefixed rss root and binds prefix to the appcast
// namespace URI, so item markup can use that prefix.
QByteArray feed(const QByteArray& items, const QByteArray& prefix = "sparkle") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:" + prefix +
           "=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>Updates"
           "</title>" +
           items + "</channel></rss>";
}

TEST(ParseAppcast, ReadsEveryFieldOfAnItemWithEnclosureAttributes) {
    const auto result = parseAppcast(feed(R"xml(
      <item>
        <title>Version 1.2.0</title>
        <description><![CDATA[<p>Shorter <b>breaks</b>.</p>]]></description>
        <sparkle:releaseNotesLink>https://updates.example/notes/1.2.0.html</sparkle:releaseNotesLink>
        <sparkle:minimumSystemVersion>10.0.17763</sparkle:minimumSystemVersion>
        <enclosure url="https://updates.example/lumivo-1.2.0.tar.gz" length="4096"
          type="application/gzip" sparkle:version="1.2.0" sparkle:shortVersionString="1.2"
          sparkle:edSignature="AAECAwQF" sparkle:dsaSignature="  BgcI&#10;CQ== "/>
      </item>)xml"));
    // An empty error means the parse succeeded; a non-empty one comes with no items.
    ASSERT_EQ(result.error, QString());
    ASSERT_EQ(result.items.size(), 1U);
    const AppcastItem& item = result.items[0];
    EXPECT_EQ(item.title, "Version 1.2.0");
    // CDATA content comes back as raw text, with its markup kept.
    EXPECT_EQ(item.releaseNotes, "<p>Shorter <b>breaks</b>.</p>");
    EXPECT_EQ(item.releaseNotesLink, QUrl("https://updates.example/notes/1.2.0.html"));
    EXPECT_EQ(item.minimumSystemVersion, "10.0.17763");
    EXPECT_EQ(item.enclosureUrl, QUrl("https://updates.example/lumivo-1.2.0.tar.gz"));
    // length is read from the enclosure attribute as a number.
    EXPECT_EQ(item.length, 4096);
    EXPECT_EQ(item.enclosureType, "application/gzip");
    EXPECT_EQ(item.version, "1.2.0");
    EXPECT_EQ(item.shortVersionString, "1.2");
    // edSignature is the base64 attribute decoded into these bytes.
    EXPECT_EQ(item.edSignature, QByteArray("\x00\x01\x02\x03\x04\x05", 6));
    // Whitespace and line breaks inside the base64 text are dropped.
    EXPECT_EQ(item.dsaSignature, QByteArray("\x06\x07\x08\x09", 4));
}

TEST(ParseAppcast, ItemElementsTakePrecedenceAndAnyPrefixNamesTheNamespace) {
    const auto result = parseAppcast(feed(R"xml(
      <item>
        <s:version> 2.0.1 </s:version>
        <enclosure url="https://u.example/b" s:version="9.9" length="7"/>
        <enclosure url="https://u.example/second" length="8"/>
        <other:version xmlns:other="urn:elsewhere">7.0</other:version>
        <unknown><nested><s:version>8.0</s:version></nested></unknown>
      </item>
      <item><title>plain</title><enclosure url="https://u.example/c" s:version="1.0"
         s:shortVersionString="1.0 (beta)"/></item>)xml",
                                          "s"));
    ASSERT_EQ(result.error, QString());
    ASSERT_EQ(result.items.size(), 2U);
    // A version element in the item beats the enclosure's version attribute, and its surrounding
    // spaces are trimmed. Elements from other namespaces, and appcast elements nested inside
    // unknown elements, are ignored.
    EXPECT_EQ(result.items[0].version, "2.0.1");
    // Without a short version string the version stands in.
    EXPECT_EQ(result.items[0].shortVersionString, "2.0.1");
    // The first enclosure counts.
    EXPECT_EQ(result.items[0].enclosureUrl, QUrl("https://u.example/b"));
    // The length also comes from the first enclosure; the second enclosure's 8 is ignored.
    EXPECT_EQ(result.items[0].length, 7);
    EXPECT_EQ(result.items[1].title, "plain");
    EXPECT_EQ(result.items[1].version, "1.0");
    EXPECT_EQ(result.items[1].shortVersionString, "1.0 (beta)");
    EXPECT_TRUE(result.items[1].edSignature.isEmpty());
    EXPECT_TRUE(result.items[1].dsaSignature.isEmpty());
    // A missing length is -1 and missing signatures are empty.
    EXPECT_EQ(result.items[1].length, -1);
}

TEST(ParseAppcast, OddFieldValuesAreKeptOutOfTheWay) {
    struct Case {
        const char* name;
        QByteArray enclosure;
        qint64 length;
        bool urlValid;
        QByteArray dsaSignature;
    };
    // A bad or negative length becomes -1. A relative or unparsable URL is kept but is invalid. A
    // signature that is not base64 is kept as its raw text. None of these fails the parse.
    const Case cases[] = {
        {"length not a number", R"xml(url="https://u.example/a" length="12kB")xml", -1, true, {}},
        {"negative length", R"xml(url="https://u.example/a" length="-5")xml", -1, true, {}},
        {"relative url", R"xml(url="a.tar.gz" length="5")xml", 5, false, {}},
        {"url not a url", R"xml(url="https://exa mple/%zz" length="5")xml", 5, false, {}},
        // Present, so the item is not taken as unsigned, and it can never verify.
        {"signature not base64", R"xml(url="https://u.example/a" sparkle:dsaSignature="no*base64")xml",
         -1, true, "no*base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            parseAppcast(feed("<item><enclosure " + c.enclosure + "/></item>"));
        ASSERT_EQ(result.error, QString());
        ASSERT_EQ(result.items.size(), 1U);
        EXPECT_EQ(result.items[0].length, c.length);
        EXPECT_EQ(result.items[0].enclosureUrl.isValid(), c.urlValid);
        EXPECT_EQ(result.items[0].dsaSignature, c.dsaSignature);
    }
}

TEST(ParseAppcast, AFeedWithoutItemsHasNone) {
    const auto result = parseAppcast(feed(""));
    EXPECT_EQ(result.error, QString());
    EXPECT_TRUE(result.items.empty());
}

TEST(ParseAppcast, RefusesDtdsEntitiesAndWhatIsNotAnRssDocument) {
    // A file an external entity would pull in: nothing of it may surface.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file holds a marker version, so if an entity expansion leaked its content, the marker
    // would show up in the error text.
    const QString secret = folder.filePath("secret.txt");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("9.9.9");
    }
    // Prepends a DOCTYPE that declares an external entity naming the file, and uses that entity as
    // the item version.
    const QByteArray externalEntity =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY v SYSTEM \"file://" +
        secret.toUtf8() + "\">]>\n" + feed("<item><sparkle:version>&v;</sparkle:version></item>");
    struct Case {
        const char* name;
        QByteArray document;
        const char* errorPart;
    };
    // Any DOCTYPE is refused, even an internal entity or one with no internal subset. An
    // undeclared entity fails as not well-formed. A root other than an unprefixed rss is refused
    // with the root's name in the error.
    const Case cases[] = {
        {"external entity", externalEntity, "document type declaration (DTD)"},
        {"internal entity",
         "<!DOCTYPE rss [<!ENTITY v \"2.0\">]>" + feed("<item><title>&v;</title></item>"),
         "document type declaration (DTD)"},
        {"entity expansion", "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>" +
         feed("<item><title>&b;</title></item>"), "document type declaration (DTD)"},
        {"bare doctype", "<!DOCTYPE rss SYSTEM \"http://127.0.0.1:1/rss.dtd\">" + feed(""),
         "document type declaration (DTD)"},
        {"undeclared entity", feed("<item><title>&v;</title></item>"), "not well-formed XML"},
        {"not rss", "<feed><item><title>x</title></item></feed>", "its root element is <feed>"},
        {"rss in a namespace", "<x:rss xmlns:x=\"urn:x\"/>", "its root element is <x:rss>"},
        {"broken xml", feed("<item><title>x</item>"), "not well-formed XML"},
        {"cut short", feed("<item><title>x</title></item>").left(120), "not well-formed XML"},
        {"empty", "", "not well-formed XML"},
        {"only a comment", "<!-- nothing -->", "not well-formed XML"},
        {"not xml", "\x89PNG\r\n", "not well-formed XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parseAppcast(c.document);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorPart))) << result.error.toStdString();
        EXPECT_TRUE(result.items.empty());
        // The marker from the file must never appear in any error.
        EXPECT_FALSE(result.error.contains("9.9.9"));
    }
}

TEST(CompareVersions, OrdersDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Missing trailing parts count as zero, and leading zeros and outer spaces are ignored. Each
    // part compares as a number, so 10 beats 9, even for parts far beyond 64-bit range.
    const Case cases[] = {
        {"1.10.2", "1.9", 1},
        {"1.9", "1.10.2", -1},
        {"1.2", "1.2.0", 0},
        {"1.2.0.0", "1.2", 0},
        {"2", "10", -1},
        {"01.002", "1.2", 0},
        {"0.1.1", "0.1.0", 1},
        {" 1.2 ", "1.2", 0},
        {"1.99999999999999999999999", "1.99999999999999999999998", 1},
        {"3.0", "2.99.99", 1},
        {"0", "0.0.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        ASSERT_TRUE(isDottedVersion(c.a));
        ASSERT_TRUE(isDottedVersion(c.b));
        EXPECT_EQ(compareVersions(c.a, c.b), c.order);
        // Swapping the sides must negate the order.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order);
    }
}

TEST(CompareVersions, AMalformedVersionComparesWithNothing) {
    // Empty parts, signs, suffixes, prefixes, inner spaces, other separators and non-ASCII digits
    // all make a version malformed.
    const char* malformed[] = {"", " ", "1..2", ".1", "1.", "1.2-beta", "v1.2", "1.2 3",
                               "1,2", "+1", "-1", "1.2.x", "\u0661.\u0662"};
    for (const char* version : malformed) {
        SCOPED_TRACE(version);
        EXPECT_FALSE(isDottedVersion(QString::fromUtf8(version)));
        // If either side is malformed the result is nullopt, not an order.
        EXPECT_EQ(compareVersions(QString::fromUtf8(version), "1.0"), std::nullopt);
        EXPECT_EQ(compareVersions("1.0", QString::fromUtf8(version)), std::nullopt);
    }
}

TEST(DisplayVersion, OnlyPlainVersionsAreShown) {
    struct Case {
        const char* text;
        bool shown;
    };
    // Accepted: dot-separated ASCII numbers, optionally followed by one hyphen and dot-separated
    // ASCII alphanumeric identifiers, 32 characters at most. Refused: any space, markup, entity,
    // empty identifier or second hyphen.
    const Case cases[] = {
        {"1.2.0", true},
        {"2", true},
        {"1.2.0-beta.1", true},
        {"2.0-rc2", true},
        {"10.20.30-RC.1.a", true},
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14", true},   // 32 characters
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.145", false}, // 33
        {"", false},
        {" 1.2", false},
        {"1.2 ", false},
        {"1.0 (beta)", false},
        {"<b>1.2</b>", false},
        {"1.2<img src=\"http://127.0.0.1:1/x.png\">", false},
        {"1.2-<b>", false},
        {"1.2-", false},
        {"1.2-beta.", false},
        {"1.2-beta..1", false},
        {"1.2-beta-2", false},
        {"1.2-beta 1", false},
        {"1.2-b\u00e9ta", false},
        {"-beta", false},
        {"v1.2", false},
        {"1..2", false},
        {"1.2.", false},
        {"\u0661.\u0662", false},
        {"1.2\n", false},
        {"1.2&amp;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isDisplayVersion(QString::fromUtf8(c.text)), c.shown);
    }
}

} // namespace
} // namespace lumivo::updates
