import QtQuick
import Lumivo.Presentation

// The content of the application's one window. On the settings surface: the sidebar, a
// 1-pixel divider and the settings page for the selected section. On the break surface:
// the break screen while a break is presented, an empty page otherwise.
Item {
    id: root
    objectName: "desktop-root"

    required property DesktopCoordinatorBridge coordinator
    // What the settings page works with; without it the page shows its title only.
    property SettingsScreenServices settingsServices: null
    // Lives as long as the window's content: the selection survives a break.
    readonly property DesktopRootState rootState: DesktopRootState {}

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    // The surfaces read the root by its id. (qmllint of Qt 6.4 does not see ids across a
    // component boundary; Qt 6.5 has ComponentBehavior: Bound.)
    // qmllint disable unqualified
    Loader {
        id: settingsSurface
        objectName: "desktop-settings-surface"
        anchors.fill: parent
        active: !root.coordinator.breakSurface
        sourceComponent: Item {
            DesktopSidebar {
                id: sidebar
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                rootState: root.rootState
                onExitRequested: root.coordinator.quit()
            }
            Rectangle {
                id: divider
                objectName: "desktop-sidebar-divider"
                anchors.left: sidebar.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 1
                color: AppTheme.outlineVariant
            }
            SettingsPage {
                anchors.left: divider.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                services: root.settingsServices
                section: root.rootState.selectedSection
            }
        }
    }

    Loader {
        id: breakSurface
        objectName: "desktop-break-surface"
        anchors.fill: parent
        active: root.coordinator.breakSurface
        sourceComponent: root.coordinator.breakScreen ? breakScreen : emptyBreak
    }

    Component {
        id: breakScreen
        DesktopBreakScreen {
            breakState: root.coordinator.breakScreen
            hasContentRect: root.coordinator.hasBreakContentRect
            contentRect: root.coordinator.breakContentRect
        }
    }

    Component {
        id: emptyBreak
        Item {
            objectName: "desktop-break-empty"
        }
    }
    // qmllint enable unqualified
}
