import QtQuick
import QtQuick.Templates as T
import Lumivo.Presentation

// A text button in the primary colour with a leading glyph. A click, Space or Enter presses
// it.
T.Button {
    id: control

    property string glyph: ""
    signal activated()

    function activate() {
        if (control.enabled)
            control.activated()
    }

    hoverEnabled: true
    leftPadding: 12
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    spacing: 8
    font.family: AppTheme.fontFamily
    font.pixelSize: 14
    font.weight: Font.Medium

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)

    Accessible.role: Accessible.Button
    Accessible.name: control.text
    Accessible.onPressAction: control.activate()

    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()
    onClicked: control.activate()

    readonly property color foreground: enabled ? AppTheme.primary
                                                : AppTheme.tint(AppTheme.onSurface, 0.38)

    contentItem: Row {
        spacing: control.spacing
        Glyph {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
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
        radius: AppTheme.buttonRadius
        color: !control.enabled ? AppTheme.tint(AppTheme.primary, 0)
             : control.down ? AppTheme.tint(AppTheme.primary, 0.12)
             : control.hovered ? AppTheme.tint(AppTheme.primary, 0.08)
             : AppTheme.tint(AppTheme.primary, 0)

        FocusRing {
            objectName: control.objectName + "-focus"
            visible: control.visualFocus
            innerRadius: AppTheme.buttonRadius
        }
    }
}
