import QtQuick
import Lumivo.Presentation

// The keyboard focus indicator: a ring just outside its parent, in the primary colour unless
// told otherwise. Its control shows it while it has focus from the keyboard.
Rectangle {
    // The parent's corner radius; the ring follows it at its distance.
    property real innerRadius: 12
    property real gap: 3
    property color ringColor: AppTheme.primary

    anchors.fill: parent
    anchors.margins: -gap
    radius: innerRadius + gap
    color: "transparent"
    border.width: 2
    border.color: ringColor
}
