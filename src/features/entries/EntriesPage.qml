import QtQuick
import QtQuick.Controls.Basic
import TalvoRododav

// "This Week": the current week's entries by day, newest first, with a
// project filter and edit / delete for each entry.
Page {
    id: page
    property QtObject theme: AppTheme.current
    property string routePath: "" // set by the shell
    objectName: "page:" + routePath
    readonly property alias model: entries
    background: Rectangle { color: AppColors.background }
    // The toolkit's own controls follow the theme.
    palette.window: theme.surface
    palette.windowText: theme.textMain
    palette.base: theme.inputFill
    palette.text: theme.textMain
    palette.button: theme.card
    palette.buttonText: theme.textMain
    palette.mid: theme.divider
    palette.dark: theme.textSecondary
    palette.highlight: AppColors.accent
    palette.highlightedText: theme.textOnPrimary

    WeekEntriesModel { id: entries; container: AppContainer }
    WeekEntriesController { id: actions; container: AppContainer }

    // Header
    Item {
        id: header
        width: parent.width
        height: 48
        ToolButton {
            id: backButton
            objectName: "backButton"
            x: 4; anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Back"
            contentItem: TalvoIcon { name: "arrow_back"; size: 18; color: AppColors.textSecondary }
            background: Item {}
            // Back where the person came from (the timer's tab stays as it was).
            onClicked: Router.depth > 1 ? Router.pop() : Router.go("/")
        }
        TalvoText {
            role: "compact"
            anchors.left: backButton.right; anchors.leftMargin: 4; anchors.verticalCenter: parent.verticalCenter
            text: "This Week"; color: AppColors.textPrimary; font.pixelSize: 18; font.weight: Font.Bold; textFormat: Text.PlainText
        }
        ToolButton {
            objectName: "refreshButton"
            anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter
            contentItem: TalvoIcon { name: "refresh"; size: 18; color: AppColors.textSecondary }
            background: Item {}
            onClicked: entries.refresh()
        }
    }

    // Project filter chips
    ListView {
        id: chips
        objectName: "chipRow"
        visible: entries.chipNames.length > 0
        anchors.top: header.bottom
        x: 16
        width: parent.width - 32
        height: visible ? 28 : 0
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        model: entries.chipNames.length > 0 ? [""].concat(entries.chipNames) : []
        delegate: Rectangle {
            required property string modelData
            readonly property bool selected: modelData === "" ? !entries.hasFilter : entries.filter === modelData
            height: 28
            width: chipText.implicitWidth + 24
            radius: 14
            color: selected ? AppColors.accentDim : AppColors.surface
            border.color: selected ? AppColors.accent : AppColors.border
            TalvoText {
                id: chipText
                role: "compact"
                anchors.centerIn: parent
                text: modelData === "" ? "All" : modelData
                textFormat: Text.PlainText
                color: parent.selected ? AppColors.accent : AppColors.textMuted
                font.pixelSize: 12
                font.weight: parent.selected ? Font.DemiBold : Font.Normal
            }
            MouseArea { anchors.fill: parent; onClicked: entries.selectFilter(modelData) }
        }
    }

    Item {
        id: body
        anchors.top: chips.bottom; anchors.topMargin: chips.visible ? 10 : 0
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator { anchors.centerIn: parent; visible: entries.waiting; running: visible }

        Column {
            objectName: "failureBody"
            anchors.centerIn: parent
            visible: entries.failed
            spacing: 8
            TalvoIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 36; color: AppColors.error }
            TalvoText { role: "compact"; anchors.horizontalCenter: parent.horizontalCenter; text: "Failed to load entries"; color: AppColors.textSecondary; font.pixelSize: 14 }
            Button {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                contentItem: Row {
                    spacing: 6
                    TalvoIcon { name: "refresh"; size: 16; color: AppColors.accent }
                    TalvoText { role: "compact"; text: "Retry"; color: AppColors.accent; font.pixelSize: 13 }
                }
                onClicked: entries.refresh()
            }
        }

        ListView {
            id: list
            objectName: "entryList"
            anchors.fill: parent
            anchors.leftMargin: 16; anchors.rightMargin: 16
            visible: !entries.waiting && !entries.failed
            model: entries
            spacing: 6
            clip: true
            // Pull to refresh: the indicator ends at once.
            onDragEnded: if (contentY < -60) entries.refresh()
            section.property: "dayKey"
            section.delegate: Item {
                required property string section
                width: list.width
                height: 34
                TalvoText {
                    role: "compact"
                    anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.bottomMargin: 6
                    text: entries.dayLabelOf(section)
                    color: AppColors.textSecondary; font.pixelSize: 12; font.weight: Font.DemiBold; textFormat: Text.PlainText
                }
                TalvoText {
                    role: "compact"
                    anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 6
                    text: entries.dayTotalOf(section)
                    color: AppColors.accent; font.pixelSize: 12; font.weight: Font.DemiBold; textFormat: Text.PlainText
                }
            }
            delegate: Rectangle {
                id: tile
                required property string entryId
                required property string title
                required property string subtitle
                required property string durationText
                required property string projectColor
                required property string dayKey
                required property string dayLabel
                required property string dayTotal
                required property string description
                width: list.width
                height: 54
                radius: 6
                color: AppColors.surface
                border.color: AppColors.border
                Rectangle { id: dot; x: 12; width: 6; height: 6; radius: 3; color: tile.projectColor; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    anchors.left: dot.right; anchors.leftMargin: 10
                    anchors.right: duration.left; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    TalvoText { role: "compact"; width: parent.width; text: tile.title; textFormat: Text.PlainText; elide: Text.ElideRight; color: AppColors.textPrimary; font.pixelSize: 13 }
                    TalvoText { role: "compact"; width: parent.width; text: tile.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; color: AppColors.textMuted; font.pixelSize: 11 }
                }
                TalvoText {
                    role: "compact"
                    id: duration
                    anchors.right: buttons.left; anchors.rightMargin: 6; anchors.verticalCenter: parent.verticalCenter
                    text: tile.durationText; color: AppColors.accent; font.pixelSize: 13; font.weight: Font.DemiBold
                }
                Row {
                    id: buttons
                    anchors.right: parent.right; anchors.rightMargin: 6; anchors.verticalCenter: parent.verticalCenter
                    ToolButton {
                        objectName: "edit:" + tile.entryId
                        width: 26; height: 26
                        ToolTip.visible: hovered; ToolTip.text: "Edit"
                        background: Item {}
                        contentItem: TalvoIcon { name: "edit"; size: 14; color: AppColors.textSecondary }
                        onClicked: actions.edit(tile.entryId)
                    }
                    ToolButton {
                        objectName: "delete:" + tile.entryId
                        width: 26; height: 26
                        ToolTip.visible: hovered; ToolTip.text: "Delete"
                        background: Item {}
                        contentItem: TalvoIcon { name: "delete"; size: 14; color: AppColors.error }
                        onClicked: actions.remove(tile.entryId)
                    }
                }
            }
        }

        Flickable {
            id: emptyColumn
            objectName: "emptyBody"
            anchors.fill: parent
            visible: !entries.waiting && !entries.failed && entries.count === 0
            contentHeight: height + 1
            onDragEnded: if (contentY < -60) entries.refresh()
            Column {
                anchors.centerIn: parent
                spacing: 8
                TalvoIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "inbox"; size: 56; color: AppColors.withOpacity(AppColors.textMuted, 0.4) }
                TalvoText { role: "compact"; anchors.horizontalCenter: parent.horizontalCenter; text: entries.emptyText; textFormat: Text.PlainText; color: AppColors.textSecondary; font.pixelSize: 14 }
                TalvoText { role: "compact"; anchors.horizontalCenter: parent.horizontalCenter; text: "Start a timer or add a manual entry"; color: AppColors.textMuted; font.pixelSize: 12 }
            }
        }
    }
}
