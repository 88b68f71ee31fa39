import QtQuick
import Lumivo.Presentation

// The settings page for one section: for now its title bar with the section's page title.
Item {
    id: page
    objectName: "settings-page"

    property string section: "timer"
    property string title: ""

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    Item {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        // As high as the sidebar's toggle bar, so the title and the toggle line up.
        height: 52

        Text {
            objectName: "settings-page-title"
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppTheme.onSurface
        }
    }
}
