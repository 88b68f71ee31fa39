import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Lumivo.Presentation

// The settings page for one section: a title bar, and under it one scrolling column with the
// section's blocks (Timer, Statistics, Desktop, Routine, Behavior), the floating message bar
// and the pause-duration sheet. The state object holds the form and does the work; this view
// binds to it and forwards input. Without services the page shows its title only, and loads
// once they are given.
Item {
    id: page
    objectName: "settings-page"

    property SettingsScreenServices services: null
    property string section: "all"

    readonly property SettingsScreenState pageState: SettingsScreenState {
        services: page.services
        section: page.section
    }
    // The column of blocks: its width, left edge and the room below it.
    readonly property var frame: page.pageState.bodyFrame(page.width)

    onSectionChanged: body.contentY = 0

    // Whether the section's blocks include this one.
    function shows(blocks, name) {
        for (let i = 0; i < blocks.length; ++i) {
            if (blocks[i] === name)
                return true
        }
        return false
    }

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

        Rectangle {
            anchors.fill: parent
            color: AppTheme.topBarBackground
        }

        Text {
            objectName: "settings-page-title"
            x: page.frame.leftMargin + 4
            width: parent.width - x - 16
            anchors.verticalCenter: parent.verticalCenter
            text: page.pageState.pageTitle
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.topBarTitleSize
            font.weight: Font.DemiBold
            color: AppTheme.topBarForeground
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Flickable {
        id: body
        objectName: "settings-page-body"
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: blocks.y + blocks.height + page.frame.bottomSpace
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: blocks
            objectName: "settings-page-blocks"
            x: page.frame.leftMargin
            y: 8
            width: page.frame.contentWidth
            spacing: 16
            visible: page.services !== null

            // Every section's blocks keep this order; the state says which of them show.
            TimerCard {
                objectName: "settings-block-timer"
                width: blocks.width
                visible: page.shows(page.pageState.blocks, "timer")
                pageState: page.pageState
            }
            StatsOverview {
                objectName: "settings-block-statistics"
                width: blocks.width
                visible: page.shows(page.pageState.blocks, "statistics")
                stats: page.pageState.statsCard
            }
            DesktopCard {
                objectName: "settings-block-desktop"
                width: blocks.width
                visible: page.shows(page.pageState.blocks, "desktop")
                desktop: page.pageState.desktopCard
            }
            SettingsCard {
                objectName: "settings-block-routine"
                width: blocks.width
                visible: page.shows(page.pageState.blocks, "routine")
                title: page.pageState.routineCardTitle

                ChoiceListField {
                    objectName: page.pageState.intervalField.key
                    Layout.fillWidth: true
                    field: page.pageState.intervalField
                }
                ChoiceListField {
                    objectName: page.pageState.breakDurationField.key
                    Layout.fillWidth: true
                    field: page.pageState.breakDurationField
                }
                ChoiceListField {
                    objectName: page.pageState.postponeDurationField.key
                    Layout.fillWidth: true
                    visible: page.pageState.postponeDurationField.visible
                    field: page.pageState.postponeDurationField
                }
                ChoiceListField {
                    objectName: page.pageState.maxConsecutiveSkipsField.key
                    Layout.fillWidth: true
                    visible: page.pageState.maxConsecutiveSkipsField.visible
                    field: page.pageState.maxConsecutiveSkipsField
                }
                SwitchRows {
                    fields: [page.pageState.warningNotificationsSwitch,
                             page.pageState.breakStartSoundSwitch,
                             page.pageState.breakEndSoundSwitch]
                }
            }
            SettingsCard {
                objectName: "settings-block-behavior"
                width: blocks.width
                visible: page.shows(page.pageState.blocks, "behavior")
                title: page.pageState.behaviorCardTitle

                SwitchRows {
                    fields: [page.pageState.strictModeSwitch, page.pageState.naturalBreaksSwitch]
                }
            }
        }

        T.ScrollBar.vertical: T.ScrollBar {
            id: scrollBar
            objectName: "settings-page-scrollbar"
            visible: scrollBar.size < 1
            policy: T.ScrollBar.AsNeeded
            padding: 2
            implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
            Accessible.name: page.pageState.pageTitle
            Accessible.focusable: false
            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                // Faint while idle, so that a page that scrolls says so.
                color: AppTheme.tint(AppTheme.onSurfaceVariant,
                                     scrollBar.pressed ? 0.6 : scrollBar.active ? 0.45 : 0.22)
                Behavior on color { ColorAnimation { duration: 200 } }
            }
        }
    }

    // A control that takes the keyboard focus scrolls into view.
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            page.reveal(page.Window.activeFocusItem)
        }
    }

    function reveal(item) {
        let inside = false
        for (let p = item; p; p = p.parent) {
            if (p === body.contentItem) {
                inside = true
                break
            }
        }
        if (!inside)
            return
        const margin = 16
        const r = item.mapToItem(body.contentItem, 0, 0, item.width, item.height)
        const maxY = Math.max(0, body.contentHeight - body.height)
        if (r.y - margin < body.contentY)
            body.contentY = Math.max(0, r.y - margin)
        else if (r.y + r.height + margin > body.contentY + body.height)
            body.contentY = Math.min(maxY, r.y + r.height + margin - body.height)
    }

    MessageBar {
        message: page.pageState.messageBar
        x: page.frame.leftMargin
        width: page.frame.contentWidth
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
    }

    PauseSheet {
        prompt: page.pageState.pauseSheet
        focusSource: page
    }

    // Switch rows of the form, one per field, filling the card's width.
    component SwitchRows: Column {
        id: switchRows

        property list<SettingsSwitchField> fields

        Layout.fillWidth: true
        Layout.leftMargin: -12
        Layout.rightMargin: -12

        // The rows take the column's width by its id. (qmllint of Qt 6.4 does not see ids
        // across a component boundary; Qt 6.5 has ComponentBehavior: Bound.)
        // qmllint disable unqualified
        Repeater {
            model: switchRows.fields

            delegate: SettingsRow {
                id: switchRow

                required property SettingsSwitchField modelData

                objectName: switchRow.modelData.key
                width: switchRows.width
                title: switchRow.modelData.title
                subtitle: switchRow.modelData.subtitle
                value: switchRow.modelData.checked
                onChangeRequested: (value) => switchRow.modelData.toggle(value)
            }
        }
        // qmllint enable unqualified
    }
}
