import QtQuick
import QtQuick.Layouts
import Lumivo.Presentation

// The statistics card: "Today" with its explanation, then the stored totals of completed,
// skipped and postponed breaks, each number above its label.
Rectangle {
    id: card

    required property StatsOverviewCard stats

    implicitHeight: row.implicitHeight + 2 * 20
    radius: AppTheme.cardRadius
    color: AppTheme.surfaceContainerLow
    border.width: 1
    border.color: AppTheme.outlineVariant

    Accessible.role: Accessible.Grouping
    Accessible.name: card.stats.title

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 20
        anchors.bottomMargin: 20
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Text {
                objectName: card.objectName + "-title"
                Layout.fillWidth: true
                text: card.stats.title
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: AppTheme.onSurfaceVariant
            }
            Text {
                objectName: card.objectName + "-subtitle"
                Layout.fillWidth: true
                text: card.stats.subtitle
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // In a positioner, not the layout: new counts replace the items.
        Row {
            Layout.alignment: Qt.AlignVCenter
            spacing: 12

            Repeater {
                model: card.stats.items

                delegate: Column {
                    id: item

                    required property var modelData

                    objectName: "stats-" + item.modelData.key
                    width: Math.max(62, implicitWidth)
                    spacing: 0

                    Accessible.role: Accessible.StaticText
                    Accessible.name: item.modelData.label + ": " + item.modelData.value

                    Text {
                        objectName: item.objectName + "-value"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.modelData.value
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 24
                        font.weight: Font.Bold
                        color: AppTheme.onSurface
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: item.objectName + "-label"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.modelData.label
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
