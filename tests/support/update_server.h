#pragma once

// The updater tests' side of tests/support/update_server.py: a test CA, server certificate
// and update keys made at test time, signatures, and the local HTTPS server as a child
// process. Header-only (Qt Core, Qt Network for the certificates, GoogleTest).

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#ifndef LUMIVO_UPDATE_SERVER_SCRIPT
#error "LUMIVO_UPDATE_SERVER_SCRIPT must name tests/support/update_server.py"
#endif

namespace lumivo::testing {

inline QByteArray runUpdateServerScript(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("python3"),
                  QStringList{QStringLiteral(LUMIVO_UPDATE_SERVER_SCRIPT)} + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw std::runtime_error("update_server.py " + arguments.join(u' ').toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    }
    return process.readAllStandardOutput();
}

inline QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return file.readAll();
}

inline void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// The test CA, the server's certificates (127.0.0.1, and "other_host" for another name) and
// two key pairs of each kind, in one folder: the
// one CTest's fixture made for the whole run (LUMIVO_UPDATE_PKI, tests/updates), else made
// in the given folder.
class UpdatePki {
public:
    explicit UpdatePki(const QString& ownFolder) {
        const QString shared = qEnvironmentVariable("LUMIVO_UPDATE_PKI");
        if (!shared.isEmpty() && QFile::exists(QDir(shared).filePath(QStringLiteral("ca.pem"))) &&
            QFile::exists(QDir(shared).filePath(QStringLiteral("other_host.pem")))) {
            _folder = shared;
            return;
        }
        _folder = ownFolder;
        runUpdateServerScript({QStringLiteral("pki"), _folder});
    }
    const QString& folder() const { return _folder; }
    QString path(const QString& name) const { return QDir(_folder).filePath(name); }
    QSslCertificate caCertificate() const {
        return QSslCertificate(readWholeFile(path(QStringLiteral("ca.pem"))));
    }
    QByteArray publicKey(const QString& name) const {
        return readWholeFile(path(name + QStringLiteral("_pub.pem")));
    }
    // The base64 signature of the file by the named key pair ("dsa", "ed25519",
    // "other_dsa", "other_ed25519").
    // The same as update_server.py's sign-dsa and sign-ed25519, with openssl alone.
    QByteArray sign(const QString& keyName, const QString& file) const {
        const QString key = path(keyName + QStringLiteral("_priv.pem"));
        QProcess openssl;
        if (keyName.endsWith(QStringLiteral("dsa"))) {
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("dgst"), QStringLiteral("-sha1"),
                           QStringLiteral("-sign"), key});
            openssl.write(QCryptographicHash::hash(readWholeFile(file),
                                                   QCryptographicHash::Sha1));
            openssl.closeWriteChannel();
        } else {
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("pkeyutl"), QStringLiteral("-sign"),
                           QStringLiteral("-inkey"), key, QStringLiteral("-rawin"),
                           QStringLiteral("-in"), file});
        }
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            throw std::runtime_error("openssl could not sign " + file.toStdString() + ": " +
                                     openssl.readAllStandardError().toStdString());
        }
        return openssl.readAllStandardOutput().toBase64();
    }

private:
    QString _folder;
};

// The HTTPS server (and its plain HTTP neighbour) over a folder, until destroyed. Its
// certificate is the PKI's "server" (for 127.0.0.1) unless another is named: "other_host" is
// the same CA's certificate for updates.example.org, which a client of 127.0.0.1 must refuse.
class UpdateServer {
public:
    UpdateServer(const QString& root, const UpdatePki& pki,
                 const QString& certificateName = QStringLiteral("server"))
        : _root(root) {
        _process.start(QStringLiteral("python3"),
                       {QStringLiteral(LUMIVO_UPDATE_SERVER_SCRIPT), QStringLiteral("serve"),
                        QStringLiteral("--root"), root, QStringLiteral("--pki"), pki.folder(),
                        QStringLiteral("--cert-name"), certificateName});
        QByteArray out;
        while (!out.contains("http ") || !out.endsWith('\n')) {
            if (!_process.waitForReadyRead(30000)) {
                throw std::runtime_error("update server did not start: " +
                                         _process.readAllStandardError().toStdString());
            }
            out += _process.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n')) {
            const auto fields = line.split(' ');
            if (fields.size() == 2 && fields[0] == "https") {
                _httpsPort = fields[1].toInt();
            } else if (fields.size() == 2 && fields[0] == "http") {
                _httpPort = fields[1].toInt();
            }
        }
    }
    ~UpdateServer() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    QString https(const QString& path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(_httpsPort).arg(path);
    }
    QString http(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_httpPort).arg(path);
    }
    // The requests served so far, one "https GET /path" line each.
    QStringList requests() const {
        QFile log(QDir(_root).filePath(QStringLiteral("requests.log")));
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void clearRequests() const { QFile::remove(QDir(_root).filePath(QStringLiteral("requests.log"))); }

private:
    QString _root;
    QProcess _process;
    int _httpsPort = 0;
    int _httpPort = 0;
};

} // namespace lumivo::testing
