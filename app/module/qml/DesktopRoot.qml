import QtQuick
import Lumivo.Presentation

// The content of the application's one window. On the settings surface: the sidebar, a
// 1-pixel divider and the settings page for the selected section. On the break surface:
// the break screen while a break is presented, an empty page otherwise.
Item {
    id: root
    objectName: "desktop-root"

    required property DesktopCoordinatorBridge coordinator
    // Lives as long as the window's content: the selection survives a break.
    readonly property DesktopRootState rootState: DesktopRootState {}

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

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
            SettingsPagePlaceholder {
                anchors.left: divider.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                section: root.rootState.selectedSection
                title: root.rootState.pageTitle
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
}
