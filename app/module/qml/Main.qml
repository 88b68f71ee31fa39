import QtQuick
import QtQuick.Window

// The application's one top-level window. It starts hidden; the coordinator shows it as
// the settings window or spreads it over the displays for a break.
Window {
    id: root
    title: "Lumivo Desktop"
    width: 920
    height: 760
    visible: false
    color: palette.window

    Text {
        anchors.centerIn: parent
        text: "Lumivo Desktop"
        font.pixelSize: 28
        color: palette.windowText
    }
}
