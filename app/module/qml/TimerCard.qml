import QtQuick
import QtQuick.Layouts
import Lumivo.Presentation

// The Timer card, highlighted: the timer's status headline and detail line with the postpone
// button under them, and the timer switch at the top right.
SettingsCard {
    id: card

    required property SettingsScreenState pageState

    title: card.pageState.timerCardTitle
    highlighted: true

    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(status.implicitHeight, timerSwitch.implicitHeight)

        // First in the keyboard order: it sits on the headline's line.
        ToggleSwitch {
            id: timerSwitch
            objectName: "settings-timer-switch"
            anchors.right: parent.right
            anchors.top: parent.top
            value: card.pageState.timerActive
            Accessible.name: card.pageState.timerSwitchLabel
            Accessible.description: card.pageState.statusHeadline
            onToggleRequested: card.pageState.setTimerEnabled(!card.pageState.timerActive)
        }

        ColumnLayout {
            id: status
            anchors.left: parent.left
            anchors.right: timerSwitch.left
            anchors.rightMargin: 16
            spacing: 2

            Text {
                objectName: "settings-timer-headline"
                Layout.fillWidth: true
                text: card.pageState.statusHeadline
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 24
                font.weight: Font.Bold
                color: AppTheme.onSurface
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "settings-timer-detail"
                Layout.fillWidth: true
                text: card.pageState.statusDetail
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.onSurfaceVariant
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            IconTextButton {
                id: postponeButton
                objectName: "settings-timer-postpone"
                Layout.topMargin: 8
                // The glyph lines up with the text above; the button's padding sits outside.
                Layout.leftMargin: -postponeButton.leftPadding
                glyph: "snooze"
                text: card.pageState.postponeLabel
                enabled: card.pageState.postponeEnabled
                Accessible.description: card.pageState.postponeUnavailableText
                onActivated: card.pageState.postpone()
            }
        }
    }
}
