import QtQuick
import Lumivo.Presentation
import QtQuick.Templates as T

// A text button in the primary colour. A click, Space or Enter presses it; the keyboard focus
// shows as a ring.
T.Button {
    id: control

    hoverEnabled: true
    leftPadding: 20
    rightPadding: 20
    topPadding: 12
    bottomPadding: 12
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

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? AppTheme.primary : AppTheme.tint(AppTheme.onSurface, 0.38)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 12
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
