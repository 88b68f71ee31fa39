import QtQuick
import QtQuick.Layouts
import Lumivo.Presentation

// The "Desktop" card: the desktop-behaviour switches and the update check, with a thin divider
// between rows, and the notice about closing the window below them. The switches show the
// card's settings; a change goes to the card, which asks the coordinator.
SettingsCard {
    id: card

    required property DesktopSettingsCard desktop

    title: card.desktop.title

    // The rows are made once per count, so that a row keeps its keyboard focus while the
    // settings it shows change. They sit in a positioner, not a layout: a layout keeps
    // pointers to the rows it had when a change of count replaces them. They read the card by
    // its id. (qmllint of Qt 6.4 does not see ids across a component boundary; Qt 6.5 has
    // ComponentBehavior: Bound.)
    Column {
        id: rows
        Layout.fillWidth: true
        Layout.leftMargin: -12
        Layout.rightMargin: -12

        // qmllint disable unqualified
        Repeater {
            model: card.desktop.rows.length

            delegate: Column {
                id: slot

                required property int index
                readonly property var row: card.desktop.rows[slot.index]

                width: rows.width
                topPadding: slot.index > 0 ? 2 : 0

                Rectangle {
                    visible: slot.index > 0
                    x: 12
                    width: slot.width - 24
                    height: 1
                    color: AppTheme.outlineVariant
                }
                Item {
                    visible: slot.index > 0
                    width: 1
                    height: 2
                }

                SettingsRow {
                    objectName: "desktop-" + slot.row.key
                    width: slot.width
                    kind: slot.row.kind
                    glyph: slot.row.glyph
                    title: slot.row.title
                    subtitle: slot.row.subtitle
                    value: slot.row.value
                    busy: slot.row.busy
                    onChangeRequested: (value) => card.desktop.toggle(slot.row.key, value)
                    onActionRequested: card.desktop.checkForUpdates()
                }
            }
        }
        // qmllint enable unqualified
    }


    Rectangle {
        objectName: "desktop-notice"
        Layout.fillWidth: true
        Layout.topMargin: 4
        implicitHeight: notice.implicitHeight + 24
        radius: 14
        color: AppTheme.tint(AppTheme.primary, 0.08)

        Glyph {
            id: infoGlyph
            x: 14
            y: 12
            width: 20
            height: 20
            name: "info"
            color: AppTheme.primary
        }
        Text {
            id: notice
            objectName: "desktop-notice-text"
            anchors.left: infoGlyph.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: 12
            text: card.desktop.notice
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.1
            color: AppTheme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // What does not work on this desktop, each in its own note below the notice.
    Repeater {
        model: card.desktop.problems

        delegate: Rectangle {
            id: problem
            required property string modelData
            objectName: "desktop-problem"
            Layout.fillWidth: true
            implicitHeight: problemText.implicitHeight + 24
            radius: 14
            color: AppTheme.errorContainer
            Accessible.role: Accessible.StaticText
            Accessible.name: problem.modelData

            Glyph {
                id: problemGlyph
                x: 14
                y: 12
                width: 20
                height: 20
                name: "info"
                color: AppTheme.onErrorContainer
            }
            Text {
                id: problemText
                anchors.left: problemGlyph.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 14
                y: 12
                text: problem.modelData
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                lineHeight: 1.1
                color: AppTheme.onErrorContainer
            }
        }
    }
}
