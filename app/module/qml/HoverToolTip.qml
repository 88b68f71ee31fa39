import QtQuick
import Lumivo.Presentation
import QtQuick.Templates as T

// A tooltip that shows while its control is hovered, after a short delay, below it.
T.ToolTip {
    id: tip

    delay: 500
    timeout: -1
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: parent ? parent.height + 6 : 0
    margins: 8
    padding: 8
    leftPadding: 10
    rightPadding: 10
    closePolicy: T.Popup.NoAutoClose

    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    contentItem: Text {
        text: tip.text
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.background
    }

    background: Rectangle {
        radius: 6
        color: AppTheme.tint(AppTheme.onSurface, 0.92)
    }
}
