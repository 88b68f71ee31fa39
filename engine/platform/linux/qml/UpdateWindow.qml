import QtQuick
import QtQuick.Window
import QtQuick.Templates as T

// The window of a foreground update check. Its content follows the model's phase: checking,
// up to date, an update with its release notes (Install / Later, or a pointer to where the
// update comes from when this copy is not the user's to replace), the download's progress,
// installing, an error. Colours come from the desktop's palette; shapes are the settings
// window's (rounded 12 px buttons, 24 px margins).
Window {
    id: window

    // The component's UpdateWindowModel (phase, heading, message, releaseNotes, link,
    // canInstall, progress; request… for the buttons).
    required property var model

    readonly property string phase: window.model.phase
    readonly property bool busy: phase === "checking" || phase === "installing"

    title: qsTr("Software Update")
    flags: Qt.Dialog
    width: 460
    height: Math.max(200, content.implicitHeight + 48)
    minimumWidth: 360
    color: palette.window
    onClosing: window.model.requestClose()

    SystemPalette { id: palette; colorGroup: SystemPalette.Active }

    component DialogButton: T.Button {
        id: button
        property bool primary: false
        hoverEnabled: true
        leftPadding: 20
        rightPadding: 20
        implicitWidth: Math.max(96, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: 40
        font.pixelSize: 14
        font.weight: Font.Medium
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: button.clicked()
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()
        contentItem: Text {
            text: button.text
            font: button.font
            color: button.primary ? palette.highlightedText : palette.highlight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 12
            color: button.primary ? (button.down ? Qt.darker(palette.highlight, 1.2) : palette.highlight)
                                  : (button.hovered ? Qt.rgba(0, 0, 0, 0.05) : "transparent")
            border.width: button.primary ? 0 : 1
            border.color: palette.highlight
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: 15
                color: "transparent"
                border.width: 2
                border.color: palette.highlight
                visible: button.visualFocus
            }
        }
    }

    // Every text here that carries something of the feed (the version in the heading, the
    // link in the message, the release notes) is plain text: markup in a feed is shown as it
    // stands, never rendered, and nothing it names is loaded.
    Column {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Text {
            objectName: "update-heading"
            width: parent.width
            text: window.model.heading
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: palette.windowText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "update-message"
            width: parent.width
            text: window.model.message
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: palette.windowText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // The release notes, as plain text: nothing in them is loaded or run.
        Rectangle {
            width: parent.width
            height: 160
            visible: window.phase === "available" && window.model.releaseNotes !== ""
            radius: 12
            color: palette.base
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Flickable {
                id: notesView
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                contentHeight: notes.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.Pane
                Accessible.name: qsTr("Release notes")
                Text {
                    id: notes
                    objectName: "update-release-notes"
                    width: notesView.width
                    text: window.model.releaseNotes
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: palette.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        T.ProgressBar {
            id: progress
            objectName: "update-progress"
            width: parent.width
            implicitHeight: 6
            visible: window.phase === "downloading" || window.busy
            indeterminate: window.model.progress < 0 || window.phase === "checking"
            value: Math.max(0, window.model.progress)
            Accessible.role: Accessible.ProgressBar
            Accessible.name: window.phase === "downloading" ? qsTr("Download progress")
                                                             : qsTr("Working")
            background: Rectangle { radius: 3; color: Qt.rgba(0, 0, 0, 0.1) }
            contentItem: Item {
                clip: true
                Rectangle {
                    radius: 3
                    height: progress.height
                    color: palette.highlight
                    width: progress.indeterminate ? progress.width / 3
                                                  : progress.width * progress.visualPosition
                    NumberAnimation on x {
                        running: progress.indeterminate && progress.visible
                        from: -progress.width / 3
                        to: progress.width
                        duration: 1200
                        loops: Animation.Infinite
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 12
            topPadding: 4

            DialogButton {
                objectName: "update-later"
                text: qsTr("Later")
                visible: window.phase === "available" && window.model.canInstall
                onClicked: window.model.requestLater()
            }
            DialogButton {
                objectName: "update-install"
                text: qsTr("Install")
                primary: true
                visible: window.phase === "available" && window.model.canInstall
                onClicked: window.model.requestInstall()
            }
            DialogButton {
                objectName: "update-open-link"
                text: qsTr("Open download page")
                visible: window.phase === "available" && !window.model.canInstall
                         && window.model.link !== ""
                onClicked: window.model.requestOpenLink()
            }
            DialogButton {
                objectName: "update-cancel"
                text: qsTr("Cancel")
                visible: window.phase === "checking" || window.phase === "downloading"
                         || window.phase === "installing"
                onClicked: window.model.requestCancel()
            }
            DialogButton {
                objectName: "update-close"
                text: qsTr("Close")
                primary: true
                visible: window.phase === "upToDate" || window.phase === "error"
                         || (window.phase === "available" && !window.model.canInstall)
                onClicked: window.model.requestClose()
            }
        }
    }
}
