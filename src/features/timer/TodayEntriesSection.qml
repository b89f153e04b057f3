import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// Today's finished sessions with their total, the add and refresh buttons,
// and an edit and a delete action on each row.
ColumnLayout {
    id: section
    objectName: "todayEntries"
    property var controller
    readonly property var entries: controller.todayEntries
    spacing: 6

    Item {
        visible: section.entries.state === "loading"
        Layout.fillWidth: true
        Layout.preferredHeight: 88
        Basic.BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible && section.controller.windowShown
            width: 24; height: 24
        }
    }

    // Sized by its two lines; the tap area follows it (never the other way
    // round, which would make the layout resize it for ever).
    Item {
        objectName: "entriesError"
        visible: section.entries.state === "error"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 16
        implicitWidth: errorLines.implicitWidth
        implicitHeight: errorLines.implicitHeight
        Column {
            id: errorLines
            spacing: 4
            TalvoText {
                role: "compact"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Failed to load entries"
                color: AppColors.error
                font.pixelSize: 13
            }
            TalvoText {
                role: "compact"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Tap to retry"
                color: AppColors.textMuted
                font.pixelSize: 11
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: section.entries.refresh()
        }
    }

    Item {
        objectName: "entriesEmpty"
        visible: section.entries.state === "empty"
        Layout.fillWidth: true
        implicitHeight: emptyLines.implicitHeight + 32
        Column {
            id: emptyLines
            anchors.centerIn: parent
            spacing: 6
            TalvoIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "inbox"; size: 40
                color: AppColors.withOpacity(AppColors.textMuted, 0.4)
            }
            TalvoText {
                role: "compact"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No entries today"
                color: AppColors.textMuted
                font.pixelSize: 13
            }
        }
    }

    RowLayout {
        visible: section.entries.state === "list"
        Layout.fillWidth: true
        spacing: 4
        TalvoText { text: "Sessions Today"; role: "labelSmall" }
        Item { Layout.fillWidth: true }
        TalvoText {
            objectName: "entriesTotal"
            role: "compact"
            text: section.entries.totalText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppColors.accent
        }
        TalvoIconButton {
            objectName: "addEntryButton"
            implicitWidth: 24; implicitHeight: 24; glyphSize: 14
            glyph: "add"; tip: "Add entry"
            onClicked: section.controller.showManualEntry()
        }
        TalvoIconButton {
            objectName: "refreshEntriesButton"
            implicitWidth: 24; implicitHeight: 24; glyphSize: 14
            glyph: "refresh"; tip: "Refresh"
            onClicked: section.entries.refresh()
        }
    }

    Repeater {
        model: section.entries.state === "list" ? section.entries : null
        delegate: Rectangle {
            id: tile
            required property int index
            required property string entryId
            required property string timeRange
            required property string projectName
            required property color barColor
            required property string breakText
            required property string durationText
            objectName: "entryTile" + index
            Layout.fillWidth: true
            implicitHeight: 44
            radius: 8
            color: AppColors.surfaceRaised
            border.color: AppColors.border
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 4
                spacing: 8
                Rectangle { width: 2.5; height: 28; radius: 1.25; color: AppColors.withOpacity(tile.barColor, 0.8) }
                TalvoText {
                    objectName: "timeRange"
                    role: "compact"
                    text: tile.timeRange
                    font.pixelSize: 11
                    color: AppColors.textMuted
                }
                TalvoText {
                    role: "compact"
                    Layout.fillWidth: true
                    text: tile.projectName
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: AppColors.textPrimary
                }
                Rectangle {
                    visible: tile.breakText.length > 0
                    implicitWidth: breakLabel.implicitWidth + 10
                    implicitHeight: 18
                    radius: 4
                    color: AppColors.withOpacity(AppColors.warning, 0.15)
                    TalvoText {
                        id: breakLabel
                        role: "compact"
                        anchors.centerIn: parent
                        text: tile.breakText
                        font.pixelSize: 10
                        color: AppColors.warning
                    }
                }
                TalvoText {
                    role: "compact"
                    text: tile.durationText
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: AppColors.textPrimary
                }
                TalvoIconButton {
                    implicitWidth: 24; implicitHeight: 24; glyphSize: 14
                    glyph: "edit"; tip: "Edit"
                    onClicked: section.controller.editEntry(tile.entryId)
                }
                TalvoIconButton {
                    implicitWidth: 24; implicitHeight: 24; glyphSize: 14
                    glyph: "delete"; tip: "Delete"; tint: AppColors.textMuted
                    onClicked: section.controller.deleteEntry(tile.entryId)
                }
            }
        }
    }

    // This week's entries (also when today has none yet).
    Basic.AbstractButton {
        id: viewAll
        objectName: "viewAllEntries"
        visible: section.entries.state === "list" || section.entries.state === "empty"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: viewAllText.implicitWidth + 16
        implicitHeight: 28
        activeFocusOnTab: true
        Accessible.name: "View all"
        contentItem: TalvoText {
            id: viewAllText
            role: "compact"
            text: "View all"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.underline: viewAll.hovered || viewAll.activeFocus
            color: AppColors.info
        }
        background: Item {}
        onClicked: section.controller.showWeekEntries()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
