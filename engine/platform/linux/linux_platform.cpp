#include "engine/platform/linux/linux_platform.h"

#include "engine/platform/updates/built_in_keys.h"

#include <QFile>
#include <QSslCertificate>
#include <QStandardPaths>
#include <cstdlib>
#include <system_error>

namespace lumivo {

namespace {

#if LUMIVO_UPDATE_TEST_OVERRIDES
// A test build only (CMake's LUMIVO_UPDATE_TEST_OVERRIDES): the feed, the key and the CA
// named in the environment replace the build's, so that a copy of the build can update
// itself from a local server.
QByteArray fileNamedBy(const char* variable) {
    const char* path = std::getenv(variable);
    QFile file(QString::fromLocal8Bit(path ? path : ""));
    return path && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
#endif

// The component when this build has a feed and a key to check updates with.
std::unique_ptr<QtAutoUpdater> makeAutoUpdater() {
    std::string feed = LUMIVO_UPDATE_FEED_URL;
    updates::UpdatePublicKeys keys = updates::builtInPublicKeys();
    QtAutoUpdaterOptions options;
#if LUMIVO_UPDATE_TEST_OVERRIDES
    if (const char* url = std::getenv("LUMIVO_TEST_UPDATE_FEED_URL"))
        feed = url;
    if (const QByteArray key = fileNamedBy("LUMIVO_TEST_UPDATE_ED25519_KEY"); !key.isEmpty())
        keys.ed25519Pem = key;
    if (const char* ca = std::getenv("LUMIVO_TEST_UPDATE_CA")) {
        for (const QSslCertificate& certificate :
             QSslCertificate::fromPath(QString::fromLocal8Bit(ca)))
            options.client.caCertificates.push_back(certificate);
        options.client.useSystemCaCertificates = false;
    }
#endif
    if (feed.empty() || (keys.dsaPem.isEmpty() && keys.ed25519Pem.isEmpty()))
        return nullptr;
    options.client.currentVersion = QStringLiteral(LUMIVO_VERSION);
    options.client.dsaPublicKeyPem = keys.dsaPem;
    options.client.ed25519PublicKeyPem = keys.ed25519Pem;
    options.client.downloadFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
        QStringLiteral("/lumivo-desktop/updates");
    std::error_code error;
    options.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return std::make_unique<QtAutoUpdater>(std::move(options));
}

} // namespace

std::unique_ptr<NativePlatform> NativePlatform::create(std::filesystem::path assetFolder) {
    return std::make_unique<LinuxPlatform>(std::move(assetFolder));
}

LinuxPlatform::LinuxPlatform(std::filesystem::path assetFolder)
    : _assetFolder(std::move(assetFolder)), _tray(_assetFolder), _audio(_assetFolder),
      _updater(makeAutoUpdater()) {}

void LinuxPlatform::useSecondaryBreakEntry(ModuleEntry entry, channels::BinaryMessenger& primary,
                                           std::string assetFolder) {
    if (entry && QtSecondaryDisplayBreaks::isPerDisplayMode()) {
        _secondaryBreaks =
            std::make_unique<QtSecondaryDisplayBreaks>(entry, primary, std::move(assetFolder));
        _secondaryBreaks->setMainWindow(_mainWindow);
    } else {
        _secondaryBreaks.reset();
    }
}

PlatformComponents LinuxPlatform::components() {
    PlatformComponents components;
    components.windowManager = &_windowManager;
    components.tray = &_tray;
    components.displays = &_displays;
    components.audio = &_audio;
    components.launchAtLogin = &_launchAtLogin;
    components.notifications = &_notifications;
    components.accentColor = &_accentColor;
    components.secondaryBreaks = _secondaryBreaks.get();
    components.updater = updater();
    return components;
}

} // namespace lumivo
