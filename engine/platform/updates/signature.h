#pragma once

// Checks an update's enclosure against the program's public keys with OpenSSL's libcrypto:
//   Ed25519: the 64-byte signature over the file's bytes;
//   DSA: a DER signature over the SHA-1 digest of the file's SHA-1 digest, which is what
//        `openssl dgst -sha1 -binary < f | openssl dgst -sha1 -sign key.pem` makes.

#include "engine/platform/updates/appcast.h"

#include <QByteArray>
#include <QString>

namespace lumivo::updates {

// The public keys an update is checked against, as PEM (SubjectPublicKeyInfo); either may be
// empty. The Ed25519 key may also be given as the base64 text of its 32 raw bytes.
struct UpdatePublicKeys {
    QByteArray dsaPem;
    QByteArray ed25519Pem;
};

enum class SignatureKind { none, ed25519, dsa };

// With an Ed25519 key: Ed25519 when the item has an Ed25519 signature, else none (a DSA
// signature is never taken instead). Without one: DSA when the item has a DSA signature and
// there is a DSA key, else none.
SignatureKind chooseSignature(const AppcastItem& item, const UpdatePublicKeys& keys);

// The reason an item cannot be checked at all (no signature we can check, a key that cannot
// be read), or empty. Cheap: called before anything is downloaded.
QString signatureProblem(const AppcastItem& item, const UpdatePublicKeys& keys);

// Verifies the file at the path; empty when the signature holds, else the reason. Reads the
// file in pieces (DSA) or maps it (Ed25519 signs the whole message at once); never loads it
// into memory. Safe to call from any thread.
QString verifyEnclosure(const QString& path, const AppcastItem& item,
                        const UpdatePublicKeys& keys);

} // namespace lumivo::updates
