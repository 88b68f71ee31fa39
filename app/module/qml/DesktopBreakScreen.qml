import QtQuick
import Lumivo.Presentation

// The break on the main window: the page background over the whole window, and the break
// content at the rectangle the coordinator gives (the primary display's part of a window
// that spans every display), or over the whole window when it gives none. It offers no
// way to close the window and handles no keys.
Item {
    id: screen
    objectName: "desktop-break-screen"

    required property DesktopBreakScreenState breakState
    property bool hasContentRect: false
    property rect contentRect: Qt.rect(0, 0, 0, 0)

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    BreakContentView {
        x: screen.hasContentRect ? screen.contentRect.x : 0
        y: screen.hasContentRect ? screen.contentRect.y : 0
        width: screen.hasContentRect ? screen.contentRect.width : screen.width
        height: screen.hasContentRect ? screen.contentRect.height : screen.height

        // The state may go a moment before the screen does.
        remainingSeconds: screen.breakState?.remainingSeconds ?? 0
        accessibilityLabel: screen.breakState?.accessibilityLabel ?? ""
        actionsVisible: screen.breakState?.actionsVisible ?? false
        actionsEnabled: screen.breakState?.actionsEnabled ?? false
        postponeLabel: screen.breakState?.postponeLabel ?? ""
        note: screen.breakState?.note ?? ""

        onPostponeRequested: screen.breakState?.postpone()
        onSkipRequested: screen.breakState?.skip()
    }
}
