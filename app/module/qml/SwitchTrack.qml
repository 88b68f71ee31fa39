import QtQuick
import Lumivo.Presentation

// The picture of a switch: a track with a thumb, in the shared switch styling. It takes no
// input; the control around it does.
Rectangle {
    id: track

    property bool checked: false
    property bool interactive: true

    implicitWidth: 52
    implicitHeight: 32
    radius: height / 2
    color: checked ? AppTheme.switchTrackOn : AppTheme.switchTrackOff
    border.width: 2
    border.color: checked ? AppTheme.switchTrackOutlineOn : AppTheme.switchTrackOutlineOff
    opacity: interactive ? 1 : 0.38

    Rectangle {
        id: thumb
        objectName: "switch-thumb"
        width: track.checked ? 24 : 16
        height: width
        radius: width / 2
        anchors.verticalCenter: parent.verticalCenter
        x: track.checked ? track.width - width - 4 : 8
        color: track.checked ? AppTheme.switchThumbOn : AppTheme.switchThumbOff
        Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        Behavior on width { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }
}
