#include "engine/platform/linux/linux_platform.h"

#include "engine/platform/linux/install_location.h"
#include "engine/platform/updates/built_in_keys.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <cstdlib>
#include <optional>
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

// The component when this build has a feed and a key to check updates with: a stand-in
// that loads the updater plugin with the first check.
std::unique_ptr<LazyAutoUpdater> makeAutoUpdater(std::filesystem::path plugin) {
    std::string feed = LUMIVO_UPDATE_FEED_URL;
    updates::UpdatePublicKeys keys = updates::builtInPublicKeys();
    UpdaterPluginSettings settings;
#if LUMIVO_UPDATE_TEST_OVERRIDES
    if (const char* url = std::getenv("LUMIVO_TEST_UPDATE_FEED_URL"))
        feed = url;
    if (const QByteArray key = fileNamedBy("LUMIVO_TEST_UPDATE_ED25519_KEY"); !key.isEmpty())
        keys.ed25519Pem = key;
    if (const char* ca = std::getenv("LUMIVO_TEST_UPDATE_CA"))
        settings.caFile = QString::fromLocal8Bit(ca);
#endif
    if (feed.empty() || (keys.dsaPem.isEmpty() && keys.ed25519Pem.isEmpty()))
        return nullptr;
    settings.dsaPublicKeyPem = keys.dsaPem;
    settings.ed25519PublicKeyPem = keys.ed25519Pem;
    settings.downloadFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
        QStringLiteral("/lumivo-desktop/updates");
    std::error_code error;
    settings.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    settings.currentVersion = QString::fromStdString(updates::programVersion(settings.executable));
    return std::make_unique<LazyAutoUpdater>(std::move(plugin), std::move(settings));
}

// A copy installed by a distribution's package is updated by the system's package manager:
// the program offers no updater then, whatever the build's feed, and the user's check says
// so.
std::string externalUpdatesMessage() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::optional<updates::InstallLocation> install =
        updates::InstallLocation::ofExecutable(executable);
    return install && install->updatedBySystem ? install->notReplaceableReason : std::string();
}

// The engine's plugins: data/engine/ beside the asset folder data/bundle/.
std::filesystem::path pluginFolderBeside(const std::filesystem::path& assetFolder) {
    const std::filesystem::path folder =
        assetFolder.has_filename() ? assetFolder : assetFolder.parent_path();
    return folder.parent_path() / "engine";
}

} // namespace

// NOLINTNEXTLINE(performance-unnecessary-value-param): every system's create() has this signature
std::unique_ptr<NativePlatform> NativePlatform::create(std::filesystem::path assetFolder) {
    return std::make_unique<LinuxPlatform>(assetFolder);
}

LinuxPlatform::LinuxPlatform(const std::filesystem::path& assetFolder)
    : LinuxPlatform(assetFolder, pluginFolderBeside(assetFolder)) {}

LinuxPlatform::LinuxPlatform(std::filesystem::path assetFolder,
                             const std::filesystem::path& pluginFolder)
    : _assetFolder(std::move(assetFolder)), _tray(_assetFolder),
      _audio(pluginFolder / "audio.so", _assetFolder),
      _externalUpdates(externalUpdatesMessage()),
      _updater(_externalUpdates.empty() ? makeAutoUpdater(pluginFolder / "updater.so")
                                        : nullptr) {
    // The program's own file name, also when it was started through a link
    // (bin/lumivo-desktop): the X11 window class (the desktop entry's StartupWMClass), the
    // tray item's and the accessibility interface's name do not change with the way in.
    QCoreApplication::setApplicationName(
        QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // The installed desktop entry's id: on Wayland the compositor matches the program's
    // windows to the entry (name, icon) by it.
    QGuiApplication::setDesktopFileName(
        QString::fromLatin1(FreedesktopNotifications::desktopEntry));
}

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
    components.externalUpdatesMessage = _externalUpdates;
    return components;
}

} // namespace lumivo
