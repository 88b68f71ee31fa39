import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Lumivo.Presentation

// The pause-duration sheet: a modal sheet that rises from the bottom of the window on a
// near-black surface with white text. Under its title, one row per duration, "Turn Off Until
// I Enable" and "Cancel"; the rows scroll when they do not fit. A row answers the sheet;
// Escape or a click outside dismisses it. The arrow keys move between the rows, Space or
// Enter picks one. It shows while the state's sheet is open.
T.Popup {
    id: sheet

    required property PauseDurationSheet prompt
    // The item whose window's focus the sheet takes and gives back.
    required property Item focusSource

    readonly property color surfaceColor: "#1c1c1e"
    readonly property color textColor: "#ffffff"
    readonly property color mutedTextColor: "#a3a3a8"
    property Item _returnFocusTo: null
    property int _returnFocusReason: Qt.OtherFocusReason

    objectName: "pause-sheet"
    parent: T.Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // The sheet's item in the window, the parent of its background, is the dialog a screen
    // reader meets; it takes the title as its name. (Accessible does not attach to a popup.)
    Component.onCompleted: sheet.background.parent.Accessible.name = Qt.binding(() => sheet.prompt.title)

    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0

    readonly property real headerHeight: 56
    readonly property real rowsHeight: Math.min(rows.implicitHeight,
                                                sheet.prompt.scrollHeight(sheet.windowWidth, sheet.windowHeight))
    // How far the sheet has risen: 0 below the window, 1 at rest. Its transitions move this.
    property real rise: 1

    width: Math.min(sheet.windowWidth, 640)
    x: (sheet.windowWidth - width) / 2
    y: sheet.windowHeight - height * sheet.rise
    height: Math.min(implicitHeight, sheet.prompt.maxHeight(sheet.windowWidth, sheet.windowHeight))
    implicitHeight: topPadding + bottomPadding + sheet.headerHeight + sheet.rowsHeight
    topPadding: 8
    bottomPadding: 12
    leftPadding: 8
    rightPadding: 8

    // The rows in keyboard order: the durations, "Turn Off Until I Enable", "Cancel".
    function rowAt(index) {
        const count = durationRows.count + 2
        const i = (index + count) % count
        if (i < durationRows.count)
            return durationRows.itemAt(i)
        return i === durationRows.count ? turnOffRow : cancelRow
    }

    function focusRow(index, reason) {
        const row = sheet.rowAt(index)
        if (row)
            row.forceActiveFocus(reason)
    }

    // Keeps the focused row in view.
    function reveal(row) {
        const top = row.y
        const bottom = top + row.height
        if (top < rowView.contentY)
            rowView.contentY = top
        else if (bottom > rowView.contentY + rowView.height)
            rowView.contentY = bottom - rowView.height
    }

    function moveFocus(from, step) {
        sheet.focusRow(from + step, step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    Connections {
        target: sheet.prompt
        function onChanged() {
            if (sheet.prompt.open && !sheet.visible)
                sheet.open()
            else if (!sheet.prompt.open && sheet.visible)
                sheet.close()
        }
    }

    onAboutToShow: {
        const focused = sheet.focusSource.Window.activeFocusItem
        sheet._returnFocusTo = focused
        // Opened from the keyboard, the first row shows its focus at once.
        const fromKeyboard = focused !== null && focused.visualFocus === true
        sheet._returnFocusReason = fromKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason
        rowView.contentY = 0
        sheet.focusRow(0, sheet._returnFocusReason)
    }
    onClosed: {
        // Closed by Escape or a click outside: the sheet was dismissed.
        if (sheet.prompt.open)
            sheet.prompt.dismiss()
        if (sheet._returnFocusTo)
            sheet._returnFocusTo.forceActiveFocus(sheet._returnFocusReason)
        sheet._returnFocusTo = null
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.42)
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    enter: Transition {
        NumberAnimation { property: "rise"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "rise"; from: 1; to: 0; duration: 160; easing.type: Easing.InCubic }
    }

    background: Item {
        // Rounded at the top only.
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -16
            radius: 16
            color: sheet.surfaceColor
            // A faint edge, so that the sheet stands off a dark page too.
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.10)
        }
        clip: true
    }

    ColumnLayout {
        objectName: "pause-sheet-content"
        anchors.fill: parent
        spacing: 0

        Text {
            id: header
            objectName: "pause-sheet-title"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: sheet.headerHeight
            verticalAlignment: Text.AlignVCenter
            text: sheet.prompt.title
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.Bold
            color: sheet.textColor
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Flickable {
            id: rowView
            objectName: "pause-sheet-rows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: sheet.rowsHeight
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            T.ScrollBar.vertical: T.ScrollBar {
                visible: rowView.contentHeight > rowView.height
                policy: T.ScrollBar.AsNeeded
                padding: 2
                implicitWidth: 8
                Accessible.name: sheet.prompt.title
                Accessible.focusable: false
                contentItem: Rectangle {
                    implicitWidth: 4
                    radius: 2
                    color: Qt.rgba(1, 1, 1, 0.4)
                }
            }

            Column {
                id: rows
                width: rowView.width

                // The rows answer through the sheet by its id. (qmllint of Qt 6.4 does not see
                // ids across a component boundary; Qt 6.5 has ComponentBehavior: Bound.)
                // qmllint disable unqualified
                Repeater {
                    id: durationRows
                    model: sheet.prompt.choices

                    delegate: SheetRow {
                        id: durationRow

                        required property var modelData
                        required property int index

                        objectName: "pause-sheet-" + durationRow.modelData.minutes
                        width: rows.width
                        text: durationRow.modelData.label
                        onActivated: sheet.prompt.choose(durationRow.modelData.minutes)
                        onMoveRequested: (step) => sheet.moveFocus(durationRow.index, step)
                        onActiveFocusChanged: if (durationRow.activeFocus) sheet.reveal(durationRow)
                    }
                }
                // qmllint enable unqualified

                SheetRow {
                    id: turnOffRow
                    objectName: "pause-sheet-turn-off"
                    width: rows.width
                    text: sheet.prompt.turnOffLabel
                    onActivated: sheet.prompt.turnOff()
                    onMoveRequested: (step) => sheet.moveFocus(durationRows.count, step)
                    onActiveFocusChanged: if (turnOffRow.activeFocus) sheet.reveal(turnOffRow)
                }

                SheetRow {
                    id: cancelRow
                    objectName: "pause-sheet-cancel"
                    width: rows.width
                    text: sheet.prompt.cancelLabel
                    textColor: sheet.mutedTextColor
                    onActivated: sheet.prompt.cancel()
                    onMoveRequested: (step) => sheet.moveFocus(durationRows.count + 1, step)
                    onActiveFocusChanged: if (cancelRow.activeFocus) sheet.reveal(cancelRow)
                }
            }
        }
    }

    // A row of the sheet: white text on the dark surface, a white focus ring.
    component SheetRow: T.AbstractButton {
        id: sheetRow

        property color textColor: "#ffffff"
        signal activated()
        signal moveRequested(int step)

        implicitHeight: 52
        hoverEnabled: true
        leftPadding: 16
        rightPadding: 16

        Accessible.role: Accessible.Button
        Accessible.name: sheetRow.text
        Accessible.onPressAction: sheetRow.activated()

        Keys.onReturnPressed: sheetRow.activated()
        Keys.onEnterPressed: sheetRow.activated()
        Keys.onUpPressed: sheetRow.moveRequested(-1)
        Keys.onDownPressed: sheetRow.moveRequested(1)
        onClicked: sheetRow.activated()
        contentItem: Text {
            text: sheetRow.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
            color: sheetRow.textColor
        }

        background: Rectangle {
            radius: 12
            color: sheetRow.down ? Qt.rgba(1, 1, 1, 0.14)
                 : sheetRow.hovered ? Qt.rgba(1, 1, 1, 0.08)
                 : Qt.rgba(1, 1, 1, 0)

            FocusRing {
                objectName: sheetRow.objectName + "-focus"
                visible: sheetRow.visualFocus
                innerRadius: 12
                gap: 0
                ringColor: "#ffffff"
            }
        }
    }
}
