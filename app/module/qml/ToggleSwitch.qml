import QtQuick
import QtQuick.Templates as T
import Lumivo.Presentation

// A switch on its own. It shows `checked` and does not move by itself: a click, Space, Enter,
// or the arrow key towards the other side asks for the change with toggleRequested, and the
// switch moves when its owner changes `checked`.
T.AbstractButton {
    id: control

    signal toggleRequested()

    function activate() {
        if (control.enabled)
            control.toggleRequested()
    }

    checkable: false
    hoverEnabled: true
    padding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: control.checked
    Accessible.onToggleAction: control.activate()

    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()
    Keys.onLeftPressed: if (control.checked) control.activate()
    Keys.onRightPressed: if (!control.checked) control.activate()
    onClicked: control.activate()

    contentItem: SwitchTrack {
        checked: control.checked
        interactive: control.enabled
    }

    background: Rectangle {
        radius: height / 2
        color: control.down ? AppTheme.tint(AppTheme.onSurface, 0.10)
             : control.hovered ? AppTheme.tint(AppTheme.onSurface, 0.06)
             : AppTheme.tint(AppTheme.onSurface, 0)

        FocusRing {
            objectName: control.objectName + "-focus"
            visible: control.visualFocus
            innerRadius: parent.radius
            gap: 1
        }
    }
}
