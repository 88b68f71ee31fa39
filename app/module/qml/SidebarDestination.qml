import QtQuick
import QtQuick.Templates as T
import Lumivo.Presentation

// One row of the sidebar: a glyph and, while the sidebar is expanded, its label. The
// selected row has a primary tint and shows the filled glyph; every row has its label as
// tooltip.
T.AbstractButton {
    id: item

    property string label: ""
    property string glyph: ""
    property bool selectable: true
    property bool selected: false
    property bool expanded: true

    implicitHeight: 44
    hoverEnabled: true
    padding: 0

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selectable: selectable
    Accessible.selected: selected
    Accessible.onPressAction: item.clicked()

    // The row's tint: selected, pressed, hovered, or none.
    readonly property color tint: item.selected ? AppTheme.tint(AppTheme.primary, 0.24)
                                : item.down ? AppTheme.tint(AppTheme.onSurface, 0.10)
                                : item.hovered ? AppTheme.tint(AppTheme.onSurface, 0.06)
                                : AppTheme.tint(AppTheme.primary, 0)

    Keys.onReturnPressed: item.clicked()
    Keys.onEnterPressed: item.clicked()

    background: Rectangle {
        radius: 14
        color: item.tint
        Behavior on color { ColorAnimation { duration: 200 } }

        FocusRing {
            objectName: item.objectName + "-focus"
            visible: item.visualFocus
            innerRadius: 14
            gap: 0
        }
    }

    // The label's fade follows the label by its id, so the content is made at once.
    // qmllint disable deferred-property-id
    contentItem: Item {
        clip: true

        Item {
            id: glyphBox
            width: item.expanded ? 52 : 48
            height: parent.height

            Glyph {
                anchors.centerIn: parent
                width: 24
                height: 24
                name: item.glyph
                filled: item.selected
                color: item.selected ? AppTheme.primary : AppTheme.onSurfaceVariant
            }
        }

        Text {
            id: labelText
            objectName: item.objectName + "-label"
            visible: item.expanded
            anchors.left: glyphBox.right
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: item.label
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            clip: true
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: item.selected ? Font.DemiBold : Font.Medium
            color: item.selected ? AppTheme.primary : AppTheme.onSurface
        }

        // The row's colour as it shows over the page: its tint over the page's colour.
        QtObject {
            id: rowColor
            readonly property color color: Qt.tint(AppTheme.background, item.tint)
        }

        // A label too long for the row fades out at its end, into the row's own colour.
        Rectangle {
            objectName: item.objectName + "-label-fade"
            visible: labelText.visible && labelText.implicitWidth > labelText.width
            anchors.right: labelText.right
            anchors.top: labelText.top
            anchors.bottom: labelText.bottom
            width: 28
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: AppTheme.tint(rowColor.color, 0) }
                GradientStop { position: 1; color: rowColor.color }
            }
        }
    }
    // qmllint enable deferred-property-id

    HoverToolTip {
        objectName: item.objectName + "-tooltip"
        text: item.label
        visible: item.hovered
    }
}
