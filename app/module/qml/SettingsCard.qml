import QtQuick
import QtQuick.Layouts
import Lumivo.Presentation

// A block of the settings page: a box with large rounded corners and a thin border, with an
// optional title above its content. Highlighted, the border, a light fill and the title take
// the primary colour; otherwise they are neutral and the title is muted. The content is laid
// out top to bottom at the card's width.
Rectangle {
    id: card

    property string title: ""
    property bool highlighted: false
    property real padding: 20
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 2 * padding
    radius: AppTheme.cardRadius
    color: highlighted ? Qt.tint(AppTheme.card, AppTheme.tint(AppTheme.primary, 0.08)) : AppTheme.card
    border.width: 1
    border.color: highlighted ? AppTheme.tint(AppTheme.primary, 0.45) : AppTheme.outlineVariant

    Accessible.role: Accessible.Grouping
    Accessible.name: card.title

    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 12

        Text {
            objectName: card.objectName + "-title"
            visible: card.title !== ""
            Layout.fillWidth: true
            text: card.title
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
            font.letterSpacing: 0.8
            color: card.highlighted ? AppTheme.primary : AppTheme.onSurfaceVariant
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 12
        }
    }
}
