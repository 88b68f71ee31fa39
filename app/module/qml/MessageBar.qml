import QtQuick
import QtQuick.Templates as T
import Lumivo.Presentation

// The message bar: a floating one-line bar that reports what an action did, in the primary
// colour for a success and red for an error, with a close button at its end. The state
// decides when it shows and for how long. Its text is white, except on the dark theme's
// light primary colour, where white would hardly read: there it takes on-primary.
Rectangle {
    id: bar

    required property SettingsMessageBar message

    objectName: "settings-message-bar"
    implicitHeight: 48
    radius: AppTheme.snackBarRadius
    color: bar.message.isError ? AppTheme.snackBarErrorBackground : AppTheme.snackBarBackground
    readonly property color foreground: !bar.message.isError && AppTheme.dark ? AppTheme.onPrimary
                                                                           : AppTheme.snackBarForeground
    opacity: bar.message.shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: bar.message.text

    Text {
        objectName: "settings-message-text"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: close.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: bar.message.text
        maximumLineCount: 1
        elide: Text.ElideRight
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.Medium
        color: bar.foreground
        Accessible.ignored: true
    }

    T.AbstractButton {
        id: close
        objectName: "settings-message-close"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        hoverEnabled: true
        enabled: bar.message.shown

        Accessible.role: Accessible.Button
        Accessible.name: bar.message.closeName
        Accessible.onPressAction: if (close.enabled) bar.message.hide()

        Keys.onReturnPressed: bar.message.hide()
        Keys.onEnterPressed: bar.message.hide()
        onClicked: bar.message.hide()

        contentItem: Item {
            Glyph {
                anchors.centerIn: parent
                width: 18
                height: 18
                name: "close"
                color: bar.foreground
            }
        }
        background: Rectangle {
            radius: 18
            color: close.down ? Qt.rgba(1, 1, 1, 0.24)
                 : close.hovered ? Qt.rgba(1, 1, 1, 0.14)
                 : Qt.rgba(1, 1, 1, 0)

            FocusRing {
                objectName: "settings-message-close-focus"
                visible: close.visualFocus
                innerRadius: 18
                gap: 0
                ringColor: bar.foreground
            }
        }
    }
}
