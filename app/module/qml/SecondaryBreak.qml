import QtQuick
import QtQuick.Window
import Lumivo.Presentation

// The break on an additional display: the same content as the main window's break screen,
// over the whole window, in the colours the host sends (see SecondaryBreakApp). The window is
// made hidden; whoever starts it places it full screen on its display.
Window {
    id: window
    objectName: "secondary-break-window"

    required property SecondaryBreakApp app

    title: "Lumivo Break"
    width: 800
    height: 600
    visible: false
    color: AppTheme.background

    Component.onCompleted: window.app.attachTheme(AppTheme)

    BreakContentView {
        anchors.fill: parent
        // Without a presentation the page is empty.
        visible: window.app.hasPresentation

        remainingSeconds: window.app.remainingSeconds
        accessibilityLabel: window.app.accessibilityLabel
        actionsVisible: window.app.actionsVisible
        actionsEnabled: window.app.actionsEnabled
        postponeLabel: window.app.postponeLabel
        note: window.app.note

        onPostponeRequested: window.app.postpone()
        onSkipRequested: window.app.skip()
    }
}
