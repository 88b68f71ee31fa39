import QtQuick
import QtQuick.Templates as T
import Lumivo.Presentation

// What a break shows, top to bottom: the eye, the headline, the instruction, the countdown,
// Postpone and Skip when they are offered, and the note. Centred, at most 720 wide with a
// 48-pixel margin, vertically centred, scrolling when the height is too small.
Flickable {
    id: content
    objectName: "desktop-break-content"

    property var remainingSeconds: 0
    property string accessibilityLabel: ""
    property bool actionsVisible: true
    property bool actionsEnabled: true
    property string postponeLabel: ""
    property string note: ""

    signal postponeRequested()
    signal skipRequested()

    readonly property int margin: 48
    readonly property int maxContentWidth: 720

    clip: true
    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 2 * margin)
    boundsBehavior: Flickable.StopAtBounds
    interactive: contentHeight > height

    T.ScrollBar.vertical: T.ScrollBar {
        id: scrollBar
        objectName: "desktop-break-scrollbar"
        visible: content.contentHeight > content.height
        policy: T.ScrollBar.AlwaysOn
        padding: 3
        minimumSize: 0.1
        Accessible.name: "Break"
        Accessible.focusable: false
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        contentItem: Rectangle {
            implicitWidth: 6
            radius: 3
            color: AppTheme.tint(AppTheme.onSurfaceVariant, scrollBar.pressed ? 0.6 : 0.35)
        }
    }

    Column {
        id: column
        width: Math.max(0, Math.min(content.maxContentWidth, content.width - 2 * content.margin))
        x: (content.width - width) / 2
        y: Math.max(content.margin, (content.contentHeight - implicitHeight) / 2)
        spacing: 0

        Glyph {
            objectName: "desktop-break-eye"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            name: "eye"
            color: AppTheme.primary
        }

        Item { width: 1; height: 28 }

        Text {
            objectName: "desktop-break-headline"
            width: parent.width
            text: "Give your eyes a moment"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 34
            font.weight: Font.Bold
            color: AppTheme.onSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Item { width: 1; height: 12 }

        Text {
            objectName: "desktop-break-instruction"
            width: parent.width
            text: "Look at something about 20 feet away and let your eyes relax."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            lineHeight: 1.15
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            color: AppTheme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item { width: 1; height: 28 }

        Text {
            objectName: "desktop-break-countdown"
            width: parent.width
            text: String(content.remainingSeconds)
            horizontalAlignment: Text.AlignHCenter
            font.family: AppTheme.fontFamily
            font.pixelSize: 112
            font.weight: Font.Bold
            lineHeight: 0.95
            // Drawn from the outlines: crisp at this size.
            renderType: Text.NativeRendering
            color: AppTheme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: content.accessibilityLabel
        }

        Item { width: 1; height: content.actionsVisible ? 28 : 20 }

        Grid {
            id: actions
            objectName: "desktop-break-actions"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: content.actionsVisible
            // Side by side when both fit, one above the other otherwise.
            columns: postpone.implicitWidth + skip.implicitWidth + columnSpacing <= column.width ? 2 : 1
            columnSpacing: 12
            rowSpacing: 8
            horizontalItemAlignment: Grid.AlignHCenter

            OutlinedButton {
                id: postpone
                objectName: "desktop-break-postpone"
                text: content.postponeLabel
                glyph: "clock"
                enabled: content.actionsEnabled
                onClicked: content.postponeRequested()
            }
            TextButton {
                id: skip
                objectName: "desktop-break-skip"
                text: "Skip"
                enabled: content.actionsEnabled
                onClicked: content.skipRequested()
            }
        }

        Item { width: 1; height: content.actionsVisible ? 24 : 0 }

        Text {
            objectName: "desktop-break-note"
            width: parent.width
            text: content.note
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
