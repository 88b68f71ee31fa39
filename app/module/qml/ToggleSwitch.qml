import QtQuick
import QtQuick.Templates as T
import Lumivo.Presentation

// A switch on its own. It shows `value` and does not move by itself: a click, Space, Enter,
// or the arrow key towards the other side asks for the change with toggleRequested, and the
// switch moves when its owner changes `value`. Being checkable makes it a check box to
// screen readers.
T.AbstractButton {
    id: control

    property bool value: false
    signal toggleRequested()

    function activate() {
        if (control.enabled)
            control.toggleRequested()
    }

    checkable: true
    checked: control.value
    hoverEnabled: true
    padding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    Accessible.checkable: true
    Accessible.checked: control.value
    Accessible.onToggleAction: control.activate()
    Accessible.onPressAction: control.activate()

    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()
    Keys.onLeftPressed: if (control.value) control.activate()
    Keys.onRightPressed: if (!control.value) control.activate()
    // A click or Space flips a checkable control by itself: put the owner's value back and
    // ask for the change instead.
    onToggled: {
        control.checked = Qt.binding(() => control.value)
        control.activate()
    }

    contentItem: SwitchTrack {
        checked: control.value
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
