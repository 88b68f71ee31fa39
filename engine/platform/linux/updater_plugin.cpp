// The updater plugin, data/engine/updater.so: the updater component (QtAutoUpdater, its
// window, the appcast client and the installer) behind the engine's LazyAutoUpdater.

#include "engine/platform/linux/lazy_auto_updater.h"
#include "engine/platform/linux/qt_auto_updater.h"
#include "engine/platform/plugin_library.h"

#include <QSslCertificate>

extern "C" Q_DECL_EXPORT int lumivo_engine_plugin_abi() { // NOLINT(readability-identifier-naming): the C entry point the engine looks up
    return lumivo::enginePluginAbiVersion;
}

extern "C" Q_DECL_EXPORT lumivo::AutoUpdater* lumivo_auto_updater( // NOLINT(readability-identifier-naming): the C entry point the engine looks up
    const lumivo::UpdaterPluginSettings* settings) {
    if (!settings)
        return nullptr;
    lumivo::QtAutoUpdaterOptions options;
    options.client.currentVersion = settings->currentVersion;
    options.client.dsaPublicKeyPem = settings->dsaPublicKeyPem;
    options.client.ed25519PublicKeyPem = settings->ed25519PublicKeyPem;
    options.client.downloadFolder = settings->downloadFolder;
    if (!settings->caFile.isEmpty()) {
        for (const QSslCertificate& certificate : QSslCertificate::fromPath(settings->caFile))
            options.client.caCertificates.push_back(certificate);
        options.client.useSystemCaCertificates = false;
    }
    options.executable = settings->executable;
    return new lumivo::QtAutoUpdater(std::move(options));
}

// The entry's type is the one the engine calls it through.
static_assert(std::is_same_v<decltype(&lumivo_auto_updater), lumivo::UpdaterPluginEntry>);
