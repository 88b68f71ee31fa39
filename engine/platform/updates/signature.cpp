/*
 * Checks a downloaded update file against the public key the build carries, using OpenSSL's
 * libcrypto. chooseSignature picks one kind of signature from the item and the keys.
 * signatureProblem and verifyEnclosure both start from that choice, so the check made before a
 * download and the one made after it agree on kind and key. keyFor parses the matching key text on
 * every call; verifyEd25519 or verifyDsa then reads the file and returns an empty string on
 * success or a sentence for the user. OpenSSL objects are held by unique_ptr with deleters, so
 * every early return frees them.
 */
#include "engine/platform/updates/signature.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace lumivo::updates {

namespace {

// Deleters that let unique_ptr free the OpenSSL objects made here on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Parses PEM SubjectPublicKeyInfo text; null when the BIO cannot be made or the text is not such a
// key.
Pkey readPem(const QByteArray& pem) {
    // The memory BIO reads the array in place, so pem must outlive bio, which it does within this
    // function.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio) {
        return nullptr;
    }
    return Pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// The key of the given type, or null with the reason.
Pkey readKey(const QByteArray& text, int type, const char* what, QString& problem) {
    Pkey key = readPem(text);
    // Only Ed25519 has a fallback: text that is not PEM is taken as the base64 of exactly 32 raw
    // key bytes, which is a 44-character line.
    if (!key && type == EVP_PKEY_ED25519) {
        // trimmed() drops the line break a key file usually ends with; AbortOnBase64DecodingErrors
        // makes any stray character fail the decode instead of being skipped.
        auto raw = QByteArray::fromBase64Encoding(text.trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
        if (raw.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
            raw.decoded.size() == 32) {
            key.reset(EVP_PKEY_new_raw_public_key(
                EVP_PKEY_ED25519, nullptr,
                reinterpret_cast<const unsigned char*>(raw.decoded.constData()), 32));
        }
    }
    if (!key) {
        problem = QStringLiteral("The program's %1 update key cannot be read.").arg(QLatin1String(what));
        return nullptr;
    }
    // A PEM key of another algorithm parses fine, so the type is checked on its own; an RSA key in
    // the Ed25519 slot is refused here rather than at verification.
    if (EVP_PKEY_get_base_id(key.get()) != type) {
        // Both %1 markers take the same algorithm name from the single arg call.
        problem = QStringLiteral("The program's %1 update key is not a %1 key.").arg(QLatin1String(what));
        return nullptr;
    }
    return key;
}

const char* nameOf(SignatureKind kind) {
    return kind == SignatureKind::ed25519 ? "Ed25519" : "DSA";
}

// The key text is parsed anew on each call and nothing is cached, so both public functions reach
// the same outcome for the same keys.
Pkey keyFor(SignatureKind kind, const UpdatePublicKeys& keys, QString& problem) {
    return kind == SignatureKind::ed25519
               ? readKey(keys.ed25519Pem, EVP_PKEY_ED25519, nameOf(kind), problem)
               : readKey(keys.dsaPem, EVP_PKEY_DSA, nameOf(kind), problem);
}

QString mismatch(SignatureKind kind) {
    return QStringLiteral("The update's %1 signature does not match the program's key.")
        .arg(QLatin1String(nameOf(kind)));
}

QString unreadable(const QFile& file) {
    return QStringLiteral("The downloaded update cannot be read: %1.").arg(file.errorString());
}

// Hashes the file with SHA-1 in pieces, then verifies with EVP_DigestVerify set to SHA-1, which
// hashes that 20-byte digest again; the signature therefore covers SHA-1(SHA-1(file)).
QString verifyDsa(const QString& path, const QByteArray& signature, EVP_PKEY* key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadable(file);
    }
    MdCtx hashing(EVP_MD_CTX_new());
    if (!hashing || EVP_DigestInit_ex(hashing.get(), EVP_sha1(), nullptr) != 1) {
        return QStringLiteral("SHA-1 is not available to check the update.");
    }
    // One 1 MiB buffer (1 << 20 bytes) is reused for every read, so memory stays flat whatever the
    // file size.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        // A read error returns at once, so a digest of part of the file is never verified.
        if (read < 0) {
            return unreadable(file);
        }
        if (read == 0) {
            break;
        }
        EVP_DigestUpdate(hashing.get(), buffer.constData(), std::size_t(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(hashing.get(), digest, &digestLength);

    // A second context, because here the message is the digest computed above, not the file.
    MdCtx verifying(EVP_MD_CTX_new());
    if (!verifying ||
        EVP_DigestVerifyInit(verifying.get(), nullptr, EVP_sha1(), nullptr, key) != 1) {
        return QStringLiteral("The DSA key cannot be used to check the update.");
    }
    const int verdict = EVP_DigestVerify(
        verifying.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
        std::size_t(signature.size()), digest, digestLength);
    // Any verdict but 1, including OpenSSL's negative error results, counts as a mismatch.
    return verdict == 1 ? QString() : mismatch(SignatureKind::dsa);
}

// OpenSSL verifies Ed25519 only in one shot, with the whole message at once, so the file is
// memory-mapped rather than streamed.
QString verifyEd25519(const QString& path, const QByteArray& signature, EVP_PKEY* key) {
    // Checked before the file is opened, since an Ed25519 signature is always 64 bytes.
    if (signature.size() != 64) {
        return QStringLiteral("The update's Ed25519 signature is malformed (%1 bytes, not 64).")
            .arg(signature.size());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadable(file);
    }
    const qint64 size = file.size();
    const uchar* data = nullptr;
    static const uchar empty = 0;
    // An empty file is not mapped; the static byte gives OpenSSL a non-null pointer with a length
    // of 0.
    if (size == 0) {
        data = &empty;
    } else {
        // The mapping stays valid while file is open, which covers the verify call below.
        data = file.map(0, size);
        if (data == nullptr) {
            return unreadable(file);
        }
    }
    MdCtx verifying(EVP_MD_CTX_new());
    if (!verifying ||
        EVP_DigestVerifyInit(verifying.get(), nullptr, nullptr, nullptr, key) != 1) {
        return QStringLiteral("The Ed25519 key cannot be used to check the update.");
    }
    const int verdict = EVP_DigestVerify(
        verifying.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
        std::size_t(signature.size()), data, std::size_t(size));
    return verdict == 1 ? QString() : mismatch(SignatureKind::ed25519);
}

// Why no signature of the item can be checked.
QString noSignature(const AppcastItem& item, const UpdatePublicKeys& keys) {
    // Singles out the case a user can act on: the build holds an Ed25519 key and the item carries
    // only a DSA signature, which chooseSignature refuses.
    if (!keys.ed25519Pem.trimmed().isEmpty() && item.edSignature.isEmpty() &&
        !item.dsaSignature.isEmpty()) {
        return QStringLiteral("The update has no Ed25519 signature, and this program takes only "
                              "Ed25519-signed updates (a DSA signature is not accepted).");
    }
    return QStringLiteral("The update has no signature we can check.");
}

} // namespace

// Keys count only when non-blank after trimming, so whitespace behaves as no key. With an Ed25519
// key and both signatures on the item, Ed25519 is chosen; with no Ed25519 key and only an Ed25519
// signature, the result is none.
SignatureKind chooseSignature(const AppcastItem& item, const UpdatePublicKeys& keys) {
    // A build with an Ed25519 key takes nothing weaker: were DSA (over SHA-1) accepted
    // beside it, a feed could pick the weaker check by leaving the Ed25519 signature out.
    if (!keys.ed25519Pem.trimmed().isEmpty()) {
        return item.edSignature.isEmpty() ? SignatureKind::none : SignatureKind::ed25519;
    }
    if (!item.dsaSignature.isEmpty() && !keys.dsaPem.trimmed().isEmpty()) {
        return SignatureKind::dsa;
    }
    return SignatureKind::none;
}

// The same choice and key parse as verifyEnclosure without touching the file, so a missing
// signature or an unreadable key is reported before any download.
QString signatureProblem(const AppcastItem& item, const UpdatePublicKeys& keys) {
    const SignatureKind kind = chooseSignature(item, keys);
    if (kind == SignatureKind::none) {
        return noSignature(item, keys);
    }
    QString problem;
    // Only the problem text is wanted; the parsed key is freed when the call's result is dropped.
    keyFor(kind, keys, problem);
    return problem;
}

// Returns the first reason found: no usable signature, then a key that cannot be read or is of the
// wrong type, then the check of the file itself.
QString verifyEnclosure(const QString& path, const AppcastItem& item,
                        const UpdatePublicKeys& keys) {
    const SignatureKind kind = chooseSignature(item, keys);
    if (kind == SignatureKind::none) {
        return noSignature(item, keys);
    }
    QString problem;
    Pkey key = keyFor(kind, keys, problem);
    if (!key) {
        return problem;
    }
    return kind == SignatureKind::ed25519 ? verifyEd25519(path, item.edSignature, key.get())
                                          : verifyDsa(path, item.dsaSignature, key.get());
}

} // namespace lumivo::updates
