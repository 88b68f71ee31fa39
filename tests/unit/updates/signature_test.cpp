/*
 * Checks update signature verification with keys and signatures made by a test PKI in a temporary
 * folder. The tests cover which signature kind chooseSignature picks for an item and a key pair,
 * what verifyEnclosure reports for a file on disk, and what signatureProblem reports before any
 * file exists. The suite builds its PKI and files once in SetUpTestSuite and shares them through
 * static members. Every test signs through the PKI and passes the public keys and raw signature
 * bytes to the functions under test. An empty error string means the check passed; otherwise the
 * tests match a fragment of the message.
 */
#include "engine/platform/updates/signature.h"
#include "update_server.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace lumivo::updates {
namespace {

using lumivo::testing::UpdatePki;
using lumivo::testing::writeWholeFile;

class SignatureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir();
        ASSERT_TRUE(folder->isValid());
        pki = new UpdatePki(folder->filePath("pki"));
        // Larger than the 1 MiB pieces the DSA check reads, and not a multiple of them.
        QByteArray bytes(3 * 1024 * 1024 + 517, Qt::Uninitialized);
        // The fixed seed 13 makes the same bytes on every run, so a failure can be reproduced.
        QRandomGenerator generator(13);
        for (char& byte : bytes) {
            // Only the low 8 bits of each 32-bit draw are kept, one byte per draw.
            byte = char(generator.generate() & 0xff);
        }
        file = folder->filePath("update.tar.gz");
        writeWholeFile(file, bytes);
        // The file is 3,146,245 bytes, so the middle index is 1,573,122. That byte lies inside the
        // second 1 MiB piece, and the tampered copy differs from the signed file in that one bit
        // only.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        tampered = folder->filePath("tampered.tar.gz");
        writeWholeFile(tampered, bytes);
        // A zero-length file: no signature made by the PKI covers it, so both kinds of check must
        // report a mismatch.
        empty = folder->filePath("empty");
        writeWholeFile(empty, {});
    }
    // The PKI is deleted before the temporary folder that holds its files.
    static void TearDownTestSuite() {
        delete pki;
        delete folder;
    }

    // pki->sign returns base64 text, and this helper decodes it so the tests hand raw signature
    // bytes to AppcastItem.
    static QByteArray signature(const QString& key, const QString& path = file) {
        return QByteArray::fromBase64(pki->sign(key, path));
    }
    // An empty name stands for a missing key: that side of the pair becomes an empty QByteArray,
    // and the table rows show the functions then treat that kind as having no key.
    static UpdatePublicKeys keys(const QString& dsa, const QString& ed25519) {
        return {dsa.isEmpty() ? QByteArray() : pki->publicKey(dsa),
                ed25519.isEmpty() ? QByteArray() : pki->publicKey(ed25519)};
    }

    // These members are static so the key pairs and the 3 MiB files are made once for the whole
    // suite, not once per test.
    static inline QTemporaryDir* folder = nullptr;
    static inline UpdatePki* pki = nullptr;
    static inline QString file;
    static inline QString tampered;
    static inline QString empty;
};

TEST_F(SignatureTest, ChecksTheSignatureTheItemAndTheKeysAllow) {
    const QByteArray dsa = signature("dsa");
    const QByteArray ed = signature("ed25519");
    const QByteArray garbage = "not a signature at all";
    // Dropping the last byte leaves 63 bytes, one short of an Ed25519 signature's 64, so the
    // length check reports it before any verification.
    QByteArray shortEd = ed;
    shortEd.chop(1);
    struct Case {
        const char* name;
        QByteArray dsaSignature;
        QByteArray edSignature;
        UpdatePublicKeys keys;
        QString path;
        SignatureKind kind;
        const char* error; // empty: verified
    };
    const Case cases[] = {
        {"ed25519", {}, ed, keys("", "ed25519"), file, SignatureKind::ed25519, ""},
        {"dsa", dsa, {}, keys("dsa", ""), file, SignatureKind::dsa, ""},
        // Ed25519 first: the DSA signature is not looked at.
        {"both, ed25519 wins", garbage, ed, keys("dsa", "ed25519"), file,
         SignatureKind::ed25519, ""},
        {"both, ed25519 wins and fails", dsa, garbage, keys("dsa", "ed25519"), file,
         SignatureKind::ed25519, "Ed25519 signature is malformed"},
        // Without an Ed25519 key the DSA signature counts.
        {"ed25519 signature but only a dsa key", dsa, garbage, keys("dsa", ""), file,
         SignatureKind::dsa, ""},
        {"ed25519 by another key", {}, signature("other_ed25519"), keys("dsa", "ed25519"), file,
         SignatureKind::ed25519, "Ed25519 signature does not match"},
        {"dsa by another key", signature("other_dsa"), {}, keys("dsa", ""), file,
         SignatureKind::dsa, "DSA signature does not match"},
        // With an Ed25519 key, a good DSA signature alone is not enough: the feed cannot
        // choose the weaker check by leaving the Ed25519 signature out.
        {"both keys, ed25519 signature removed", dsa, {}, keys("dsa", "ed25519"), file,
         SignatureKind::none, "no Ed25519 signature, and this program takes only Ed25519"},
        {"ed25519 over other bytes", {}, ed, keys("", "ed25519"), tampered,
         SignatureKind::ed25519, "Ed25519 signature does not match"},
        {"dsa over other bytes", dsa, {}, keys("dsa", ""), tampered, SignatureKind::dsa,
         "DSA signature does not match"},
        {"dsa signature not der", garbage, {}, keys("dsa", ""), file, SignatureKind::dsa,
         "DSA signature does not match"},
        {"ed25519 signature cut", {}, shortEd, keys("", "ed25519"), file,
         SignatureKind::ed25519, "malformed (63 bytes, not 64)"},
        // (openssl's command line cannot sign nothing, so no signature holds here.)
        {"empty file", {}, ed, keys("", "ed25519"), empty, SignatureKind::ed25519,
         "Ed25519 signature does not match"},
        {"empty file, dsa", dsa, {}, keys("dsa", ""), empty, SignatureKind::dsa,
         "DSA signature does not match"},
        {"no signature", {}, {}, keys("dsa", "ed25519"), file, SignatureKind::none,
         "no signature we can check"},
        {"dsa signature, ed25519 key only", dsa, {}, keys("", "ed25519"), file,
         SignatureKind::none, "takes only Ed25519-signed updates"},
        {"no keys", dsa, ed, keys("", ""), file, SignatureKind::none,
         "no signature we can check"},
        {"dsa key that is no key", dsa, {}, {"-----BEGIN PUBLIC KEY-----\nAAAA\n", {}}, file,
         SignatureKind::dsa, "DSA update key cannot be read"},
        {"ed25519 key of the wrong type", {}, ed, {{}, pki->publicKey("dsa")}, file,
         SignatureKind::ed25519, "Ed25519 update key is not a Ed25519 key"},
        {"missing file", dsa, {}, keys("dsa", ""), folder->filePath("nothing"),
         SignatureKind::dsa, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppcastItem item;
        item.dsaSignature = c.dsaSignature;
        item.edSignature = c.edSignature;
        // The chosen kind is checked apart from the error, so a row can show which check ran even
        // when it then fails, for example kind dsa with a DSA mismatch.
        EXPECT_EQ(chooseSignature(item, c.keys), c.kind);
        const QString error = verifyEnclosure(c.path, item, c.keys);
        // An empty fragment demands no error at all. Any other fragment need only appear somewhere
        // in the message.
        if (*c.error == '\0') {
            EXPECT_EQ(error, QString());
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        }
    }
}

// signatureProblem takes no file, so it can only judge the item's signatures against the keys. A
// DSA signature is refused as soon as an Ed25519 key is present, whether or not a DSA key is
// present as well.
TEST_F(SignatureTest, SignatureProblemNamesWhatStopsACheckBeforeAnyDownload) {
    AppcastItem item;
    item.dsaSignature = signature("dsa");
    EXPECT_EQ(signatureProblem(item, keys("dsa", "")), QString());
    EXPECT_TRUE(signatureProblem(item, keys("", "ed25519")).contains("takes only Ed25519"));
    EXPECT_TRUE(signatureProblem(item, keys("dsa", "ed25519")).contains("takes only Ed25519"));
    // Text in the DSA slot that is not a PEM key is reported as unreadable, while a readable
    // Ed25519 key in that slot is reported as the wrong type.
    EXPECT_TRUE(signatureProblem(item, {"garbage", {}}).contains("DSA update key cannot be read"));
    EXPECT_TRUE(signatureProblem(item, {pki->publicKey("ed25519"), {}})
                    .contains("DSA update key is not a DSA key"));
}

TEST_F(SignatureTest, AnEd25519KeyMayBeItsRawBytesInBase64) {
    // The last 32 bytes of the SubjectPublicKeyInfo are the raw key.
    QByteArray pem = pki->publicKey("ed25519");
    // Stripping the PEM armour leaves the base64 of the DER SubjectPublicKeyInfo. For Ed25519 that
    // encoding is 44 bytes, so right(32) drops the 12-byte header.
    pem.replace("-----BEGIN PUBLIC KEY-----", "").replace("-----END PUBLIC KEY-----", "");
    const QByteArray raw = QByteArray::fromBase64(pem.trimmed()).right(32).toBase64();
    AppcastItem item;
    item.edSignature = signature("ed25519");
    EXPECT_EQ(verifyEnclosure(file, item, {{}, raw}), QString());
    // The raw key must still reject a signature made by another key, which shows the raw form is
    // actually used to verify.
    item.edSignature = signature("other_ed25519");
    EXPECT_TRUE(verifyEnclosure(file, item, {{}, raw}).contains("does not match"));
}

} // namespace
} // namespace lumivo::updates
