import QtQuick
import QtQuick.Window

// The break on an additional display.
Window {
    title: "Lumivo Break"
    width: 800
    height: 600
    visible: true
    color: "#101418"
}
