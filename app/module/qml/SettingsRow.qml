import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Lumivo.Presentation

// A row of a settings card: a title with its explanation under it, and at the end a switch
// ("switch") or a chevron ("action"). With a glyph the row starts with it in a small square
// tinted with the primary colour, and its title is semi-bold.
//
// The whole row is the control. A switch row does not move by itself: a click, Space, Enter
// or the arrow key towards the other side asks for the new value with changeRequested, and
// the switch moves when its owner changes `value`. An action row reports a press with
// actionRequested. A switch row is checkable, which makes it a check box to screen readers;
// an action row is a button.
T.AbstractButton {
    id: row

    property string kind: "switch"
    property string glyph: ""
    property string title: ""
    property string subtitle: ""
    property bool value: false
    // A change is under way: the switch looks disabled and takes no input, but the row keeps
    // its place in the keyboard order and its focus.
    property bool busy: false
    readonly property bool isSwitch: kind === "switch"

    signal changeRequested(bool value)
    signal actionRequested()

    function activate() {
        if (!row.enabled || row.busy)
            return
        if (row.isSwitch)
            row.changeRequested(!row.value)
        else
            row.actionRequested()
    }

    checkable: row.isSwitch
    checked: row.value
    hoverEnabled: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(60, implicitContentHeight + topPadding + bottomPadding)

    Accessible.name: row.title
    Accessible.description: row.subtitle
    Accessible.checkable: row.isSwitch
    Accessible.checked: row.isSwitch && row.value
    Accessible.onToggleAction: row.activate()
    Accessible.onPressAction: row.activate()

    Keys.onReturnPressed: row.activate()
    Keys.onEnterPressed: row.activate()
    Keys.onLeftPressed: if (row.isSwitch && row.value) row.activate()
    Keys.onRightPressed: if (row.isSwitch && !row.value) row.activate()
    // A click or Space flips a checkable control by itself: put its owner's value back and
    // ask for the change instead.
    onToggled: {
        const wanted = row.checked
        row.checked = Qt.binding(() => row.value)
        if (!row.busy)
            row.changeRequested(wanted)
    }
    onClicked: {
        if (!row.isSwitch)
            row.actionRequested()
    }

    contentItem: RowLayout {
        spacing: 16

        Rectangle {
            visible: row.glyph !== ""
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 40
            implicitHeight: 40
            radius: 12
            color: AppTheme.tint(AppTheme.primary, 0.12)

            Glyph {
                objectName: row.objectName + "-glyph"
                anchors.centerIn: parent
                width: 22
                height: 22
                name: row.glyph
                color: AppTheme.primary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Text {
                objectName: row.objectName + "-title"
                Layout.fillWidth: true
                text: row.title
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: row.glyph !== "" ? Font.DemiBold : Font.Medium
                color: AppTheme.onSurface
            }
            Text {
                objectName: row.objectName + "-subtitle"
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                lineHeight: 1.1
                color: AppTheme.onSurfaceVariant
            }
        }

        SwitchTrack {
            objectName: row.objectName + "-switch"
            visible: row.isSwitch
            Layout.alignment: Qt.AlignVCenter
            checked: row.value
            interactive: row.enabled && !row.busy
        }

        Glyph {
            visible: !row.isSwitch
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 20
            implicitHeight: 20
            name: "chevron-right"
            color: AppTheme.onSurfaceVariant
        }
    }

    background: Rectangle {
        radius: 12
        color: !row.enabled ? AppTheme.tint(AppTheme.onSurface, 0)
             : row.down ? AppTheme.tint(AppTheme.onSurface, 0.10)
             : row.hovered ? AppTheme.tint(AppTheme.onSurface, 0.05)
             : AppTheme.tint(AppTheme.onSurface, 0)

        FocusRing {
            objectName: row.objectName + "-focus"
            visible: row.visualFocus
            innerRadius: 12
            gap: 0
        }
    }
}
