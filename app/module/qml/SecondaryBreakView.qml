import QtQuick
import Lumivo.Presentation

// What the break on an additional display shows: the page background and, once the host has
// sent a break, the same content as the main window's break screen over all of it, in the
// colours the host sends (the app takes over this engine's theme).
Item {
    id: view
    objectName: "secondary-break-view"

    required property SecondaryBreakApp app

    Component.onCompleted: view.app.attachTheme(AppTheme)

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    BreakContentView {
        anchors.fill: parent
        // Without a presentation the page is empty.
        visible: view.app.hasPresentation

        // (qint64: read the way the main break screen reads it, which qmllint 6.4 accepts)
        remainingSeconds: view.app?.remainingSeconds ?? 0
        accessibilityLabel: view.app.accessibilityLabel
        actionsVisible: view.app.actionsVisible
        actionsEnabled: view.app.actionsEnabled
        postponeLabel: view.app.postponeLabel
        note: view.app.note

        onPostponeRequested: view.app.postpone()
        onSkipRequested: view.app.skip()
    }
}
