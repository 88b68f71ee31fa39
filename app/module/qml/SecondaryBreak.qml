import QtQuick
import QtQuick.Window
import Lumivo.Presentation

// The window of the break on an additional display. It is made hidden: whoever starts it
// places it full screen on its display.
Window {
    id: window
    objectName: "secondary-break-window"

    required property SecondaryBreakApp app

    title: "Lumivo Break"
    width: 800
    height: 600
    visible: false
    color: AppTheme.background

    SecondaryBreakView {
        anchors.fill: parent
        app: window.app
    }
}
