import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Lumivo.Presentation

// The collapsible sidebar: the toggle, the four destinations and the exit button. One wheel
// notch anywhere over it moves the selection by one destination. Tab reaches every row; the
// up and down arrows move the keyboard focus along the destinations, and Space or Enter
// selects the focused one.
Rectangle {
    id: sidebar
    objectName: "desktop-sidebar"

    required property DesktopRootState rootState
    signal exitRequested()

    readonly property bool expanded: rootState.sidebarExpanded

    // The list's own arrow keys would move the focus without showing its ring.
    function focusDestination(index) {
        const row = destinations.itemAtIndex(index)
        if (row)
            row.forceActiveFocus(Qt.TabFocusReason)
    }

    width: expanded ? 256 : 72
    Behavior on width { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    color: AppTheme.background
    clip: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 52

            T.AbstractButton {
                id: toggle
                objectName: "desktop-sidebar-toggle"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: sidebar.rootState.toggleToolTip
                Accessible.onPressAction: sidebar.rootState.toggleSidebar()
                onClicked: sidebar.rootState.toggleSidebar()
                Keys.onReturnPressed: sidebar.rootState.toggleSidebar()
                Keys.onEnterPressed: sidebar.rootState.toggleSidebar()

                background: Rectangle {
                    radius: 20
                    color: toggle.down ? AppTheme.tint(AppTheme.onSurface, 0.10)
                         : toggle.hovered ? AppTheme.tint(AppTheme.onSurface, 0.06)
                         : AppTheme.tint(AppTheme.onSurface, 0)

                    FocusRing {
                        objectName: "desktop-sidebar-toggle-focus"
                        visible: toggle.visualFocus
                        innerRadius: 20
                        gap: 0
                    }
                }
                contentItem: Item {
                    Glyph {
                        objectName: "desktop-sidebar-toggle-glyph"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        name: "sidebar"
                        mirrored: !sidebar.expanded
                        color: AppTheme.onSurfaceVariant
                    }
                }

                HoverToolTip {
                    objectName: "desktop-sidebar-toggle-tooltip"
                    text: sidebar.rootState.toggleToolTip
                    visible: toggle.hovered
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: AppTheme.outlineVariant
        }

        ListView {
            id: destinations
            objectName: "desktop-sidebar-scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 12
            bottomMargin: 12
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.rootState.destinationCount

            // The rows read the sidebar by its id. (qmllint of Qt 6.4 does not see ids across a
            // component boundary; Qt 6.5 has ComponentBehavior: Bound.)
            // qmllint disable unqualified
            delegate: SidebarDestination {
                required property int index
                objectName: sidebar.rootState.key(index)
                x: 12
                width: destinations.width - 24
                label: sidebar.rootState.label(index)
                glyph: sidebar.rootState.sectionAt(index)
                selected: sidebar.rootState.selectedIndex === index
                expanded: sidebar.expanded
                onClicked: sidebar.rootState.select(index)
                Keys.onUpPressed: sidebar.focusDestination(index - 1)
                Keys.onDownPressed: sidebar.focusDestination(index + 1)
            }
            // qmllint enable unqualified

            T.ScrollBar.vertical: T.ScrollBar {
                id: scrollBar
                visible: destinations.contentHeight > destinations.height
                policy: T.ScrollBar.AlwaysOn
                padding: 2
                Accessible.name: "Sections"
                Accessible.focusable: false
                implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
                implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
                contentItem: Rectangle {
                    implicitWidth: 4
                    radius: 2
                    color: AppTheme.tint(AppTheme.onSurfaceVariant, scrollBar.pressed ? 0.6 : 0.35)
                }
            }

            // The wheel moves the selection; keep it in view.
            Connections {
                target: sidebar.rootState
                function onSelectedIndexChanged() {
                    destinations.positionViewAtIndex(sidebar.rootState.selectedIndex, ListView.Contain)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: AppTheme.outlineVariant
        }

        SidebarDestination {
            objectName: "desktop-sidebar-exit"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            label: "Close application"
            glyph: "logout"
            selectable: false
            expanded: sidebar.expanded
            onClicked: sidebar.exitRequested()
        }
    }

    // Over the whole sidebar: takes the wheel, lets every press and hover through.
    Item {
        objectName: "desktop-sidebar-scroll-listener"
        anchors.fill: parent
        z: 1

        WheelHandler {
            target: null
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (event) => {
                const dy = event.angleDelta.y !== 0 ? event.angleDelta.y : event.pixelDelta.y
                // Qt's deltas are positive when the wheel turns away from the user, which
                // scrolls up: the opposite sign of a scroll offset.
                sidebar.rootState.scrollBy(-dy)
            }
        }
    }
}
