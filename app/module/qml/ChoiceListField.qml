import QtQuick
import QtQuick.Templates as T
import Lumivo.Presentation

// A choice list of the settings form: an outlined field with its label, the value it shows
// and a drop-down arrow; its border takes the primary colour while it has focus. A click,
// Space or Enter opens the list; in it the arrow keys move and Enter or Space picks. With
// the list closed the arrow keys pick the previous or next item at once. Every pick goes to
// the field's owner, which keeps the value.
T.ComboBox {
    id: control

    required property SettingsChoiceField field
    // Enter opens the list on its release, so that the same key does not pick at once.
    property bool _openOnRelease: false

    model: control.field.items
    textRole: "text"
    valueRole: "value"
    currentIndex: control.field.currentIndex
    displayText: control.field.currentText
    onActivated: (index) => control.field.select(index)

    hoverEnabled: true
    // The wheel scrolls the page, not the choices.
    wheelEnabled: false
    leftPadding: 16
    rightPadding: 48
    topPadding: 8
    bottomPadding: 8
    font.family: AppTheme.fontFamily
    font.pixelSize: 15

    implicitWidth: 280
    implicitHeight: 60

    Accessible.name: control.field.label
    Accessible.description: control.field.currentText
    Accessible.onPressAction: control.popup.visible ? control.popup.close() : control.popup.open()

    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !control.popup.visible) {
            control._openOnRelease = true
            event.accepted = true
        }
    }
    Keys.onReleased: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && control._openOnRelease) {
            control._openOnRelease = false
            control.popup.open()
            event.accepted = true
        }
    }

    readonly property bool _focused: control.activeFocus || control.popup.visible

    contentItem: Column {
        spacing: 0

        Text {
            objectName: control.objectName + "-label"
            width: parent.width
            text: control.field.label
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: control._focused ? AppTheme.primary : AppTheme.onSurfaceVariant
        }
        Text {
            objectName: control.objectName + "-value"
            width: parent.width
            text: control.displayText
            elide: Text.ElideRight
            font: control.font
            color: AppTheme.onSurface
        }
    }

    indicator: Glyph {
        x: control.width - width - 16
        y: (control.height - height) / 2
        width: 22
        height: 22
        name: "chevron-down"
        rotation: control.popup.visible ? 180 : 0
        color: control._focused ? AppTheme.primary : AppTheme.onSurfaceVariant
        Behavior on rotation { NumberAnimation { duration: 150 } }
    }

    background: Rectangle {
        radius: AppTheme.inputRadius
        color: AppTheme.inputFill
        border.width: control._focused ? AppTheme.inputFocusedBorderWidth : 1
        border.color: control._focused ? AppTheme.inputFocusedBorder
                    : control.hovered ? AppTheme.onSurfaceVariant
                    : AppTheme.inputBorder

        FocusRing {
            objectName: control.objectName + "-focus"
            visible: control.visualFocus
            innerRadius: AppTheme.inputRadius
        }
    }

    // The items read the list's current and highlighted index by its id. (qmllint of Qt 6.4
    // does not see ids across a component boundary; Qt 6.5 has ComponentBehavior: Bound.)
    // qmllint disable unqualified
    delegate: T.ItemDelegate {
        id: item

        required property var modelData
        required property int index
        readonly property bool isCurrent: item.index === control.currentIndex

        objectName: control.objectName + "-item-" + item.index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 44
        leftPadding: 16
        rightPadding: 12
        hoverEnabled: true
        highlighted: control.highlightedIndex === item.index
        text: item.modelData.text

        Accessible.role: Accessible.ListItem
        Accessible.name: item.text
        Accessible.selectable: true
        Accessible.selected: item.isCurrent
        Accessible.focused: item.highlighted
        Accessible.onPressAction: item.clicked()

        contentItem: Item {
            Text {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.rightMargin: 28
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: item.isCurrent ? Font.DemiBold : Font.Normal
                color: item.isCurrent ? AppTheme.primary : AppTheme.onSurface
            }
            Glyph {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                visible: item.isCurrent
                name: "check"
                color: AppTheme.primary
            }
        }

        background: Rectangle {
            radius: 10
            color: item.down ? AppTheme.tint(AppTheme.onSurface, 0.12)
                 : item.highlighted ? AppTheme.tint(AppTheme.primary, 0.14)
                 : item.hovered ? AppTheme.tint(AppTheme.onSurface, 0.06)
                 : AppTheme.tint(AppTheme.onSurface, 0)
        }
    }
    // qmllint enable unqualified

    popup: T.Popup {
        objectName: control.objectName + "-popup"
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 420)
        padding: 6
        margins: 8
        // The list's item in the window, the parent of its background, is what a screen
        // reader meets; it takes the field's label as its name. (Accessible does not attach
        // to a popup.)
        Component.onCompleted: background.parent.Accessible.name = Qt.binding(() => control.field.label)

        contentItem: ListView {
            clip: true
            Accessible.role: Accessible.List
            Accessible.name: control.field.label
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds

            T.ScrollBar.vertical: T.ScrollBar {
                visible: size < 1
                policy: T.ScrollBar.AsNeeded
                padding: 2
                implicitWidth: 8
                Accessible.name: control.field.label
                Accessible.focusable: false
                contentItem: Rectangle {
                    implicitWidth: 4
                    radius: 2
                    color: AppTheme.tint(AppTheme.onSurfaceVariant, 0.4)
                }
            }
        }

        background: Rectangle {
            radius: 14
            color: AppTheme.surfaceContainerHigh
            border.width: 1
            border.color: AppTheme.outlineVariant

            // A soft shadow under the list, so that it stands off the card below.
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.margins: -2
                anchors.topMargin: 0
                anchors.bottomMargin: -5
                radius: 16
                color: AppTheme.tint(AppTheme.shadow, 0.06)
            }
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.margins: -1
                anchors.topMargin: 0
                anchors.bottomMargin: -2
                radius: 15
                color: AppTheme.tint(AppTheme.shadow, 0.10)
            }
        }

        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 90 } }
    }
}
