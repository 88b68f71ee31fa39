import QtQuick
import QtQuick.Templates as T
import Lumivo.Presentation

// An outlined button in the primary colour, with an optional leading glyph. A click, Space or
// Enter presses it; the keyboard focus shows as a ring.
T.Button {
    id: control

    property string glyph: ""

    hoverEnabled: true
    leftPadding: 24
    rightPadding: 24
    topPadding: 12
    bottomPadding: 12
    spacing: 8
    font.family: AppTheme.fontFamily
    font.pixelSize: 15
    font.weight: Font.Medium

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: control.activate()

    // Enter as well as Space; a press that comes while disabled does nothing.
    function activate() {
        if (control.enabled)
            control.clicked()
    }
    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()

    readonly property color foreground: enabled ? AppTheme.primary
                                                : AppTheme.tint(AppTheme.onSurface, 0.38)

    contentItem: Row {
        spacing: control.glyph ? control.spacing : 0
        Glyph {
            anchors.verticalCenter: parent.verticalCenter
            width: control.glyph ? 20 : 0
            height: 20
            visible: control.glyph !== ""
            name: control.glyph
            color: control.foreground
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.foreground
        }
    }

    background: Rectangle {
        radius: 12
        border.width: 1
        border.color: control.enabled ? AppTheme.primary : AppTheme.tint(AppTheme.onSurface, 0.12)
        color: !control.enabled ? "transparent"
             : control.down ? AppTheme.tint(AppTheme.primary, 0.12)
             : control.hovered ? AppTheme.tint(AppTheme.primary, 0.08)
             : "transparent"

        FocusRing {
            objectName: control.objectName + "-focus"
            visible: control.visualFocus
            innerRadius: parent.radius
        }
    }
}
