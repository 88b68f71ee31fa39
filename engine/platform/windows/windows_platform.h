/*
 * Declares the Windows platform, which owns one of each component and forwards host-window,
 * message and notification calls to them. attachHostWindow and attachWindow both feed the window
 * manager; once a host window is attached it is the one controlled, otherwise the root of the Qt
 * window is. Copying is deleted because components() hands out pointers to members.
 */
#pragma once

#include "engine/platform/native_platform.h"
#include "engine/platform/qt/qt_audio_player.h"
#include "engine/platform/qt/qt_display_enumerator.h"
#include "engine/platform/windows/windows_components.h"
#include "engine/platform/windows/windows_tray_component.h"
#include "engine/platform/windows/windows_window_manager.h"

#include <filesystem>

namespace lumivo {

// One of each Windows platform component, for the engine to hand to the module. The one
// break window spans every display, so there is no SecondaryDisplayBreaks here.
class WindowsPlatform final : public NativePlatform {
public:
    explicit WindowsPlatform(std::filesystem::path assetFolder);
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    void useSecondaryBreakEntry(ModuleEntry entry, channels::BinaryMessenger& primary,
                                std::string assetFolder) override;
    PlatformComponents components() override;
    void attachHostWindow(void* nativeWindow) override {
        _windowManager.setHostWindow(static_cast<HWND>(nativeWindow));
    }
    void attachWindow(QQuickWindow* window) override { _windowManager.setWindow(window); }
    QCoro::Task<> closeNotification(std::string tag) override {
        // closeTag is specific to ToastNotifications, so the platform reaches it through the
        // concrete member.
        return _notifications.closeTag(std::move(tag));
    }
    std::optional<std::intptr_t> handleTopLevelMessage(
        const engine::NativeMessage& message) override {
        // nullopt means the message was not handled here.
        return _windowManager.handleTopLevelMessage(message);
    }

    WindowsWindowManager& windowManager() { return _windowManager; }
    WindowsTrayComponent& tray() { return _tray; }

private:
    // Declared first because _tray and _audio are built from it.
    std::filesystem::path _assetFolder;
    WindowsWindowManager _windowManager;
    WindowsTrayComponent _tray;
    QtDisplayEnumerator _displays;
    QtAudioPlayerFactory _audio;
    RunKeyLaunchAtLogin _launchAtLogin;
    ToastNotifications _notifications;
    WindowsAccentColorReader _accentColor;
};

} // namespace lumivo
