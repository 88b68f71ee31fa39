import QtQuick
import QtQuick.Window
import Lumivo.Presentation

// The application's one top-level window. It starts hidden; the coordinator shows it as
// the settings window or spreads it over the displays for a break.
Window {
    id: window

    required property DesktopCoordinatorBridge coordinator
    // What the settings page works with, handed in by whoever loads the window.
    property SettingsScreenServices settingsServices: null

    title: "Lumivo Desktop"
    width: 920
    height: 760
    visible: false
    color: AppTheme.background

    DesktopRoot {
        anchors.fill: parent
        coordinator: window.coordinator
        settingsServices: window.settingsServices
    }
}
