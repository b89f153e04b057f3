import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The calendar tab: month navigation, the day grid shaded by hours tracked,
// the selected day's entries and the legend. All texts come ready from
// MonthCalendarController.
Item {
    id: page
    objectName: "monthCalendar"

    property QtObject theme: AppTheme.current
    readonly property alias model: model

    MonthCalendarController {
        id: model
        container: AppContainer
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: content.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 12

            Item {
                width: parent.width
                height: 32
                TalvoIconButton {
                    objectName: "previousMonth"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32; height: 32
                    focusPolicy: Qt.StrongFocus
                    glyph: "chevron_left"; glyphSize: 20; tint: AppColors.textPrimary
                    onClicked: model.previousMonth()
                }
                TalvoText {
                    objectName: "monthTitle"
                    anchors.centerIn: parent
                    text: model.monthTitle
                    color: AppColors.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                TalvoIconButton {
                    objectName: "nextMonth"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32; height: 32
                    focusPolicy: Qt.StrongFocus
                    enabled: model.canGoNext
                    opacity: enabled ? 1 : 0.3
                    glyph: "chevron_right"; glyphSize: 20
                    tint: AppColors.textPrimary
                    onClicked: model.nextMonth()
                }
            }

            Row {
                id: header
                width: parent.width
                spacing: 3
                Repeater {
                    model: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
                    delegate: TalvoText {
                        required property string modelData
                        width: (header.width - 18) / 7
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        font.pixelSize: 11
                        color: AppColors.textMuted
                    }
                }
            }

            Item {
                width: parent.width
                height: 200
                visible: model.state !== "loaded"
                Basic.BusyIndicator {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    visible: model.state === "loading"
                    running: visible && page.visible
                }
                Column {
                    objectName: "calendarError"
                    anchors.centerIn: parent
                    visible: model.state === "failed"
                    spacing: 4
                    TalvoText { anchors.horizontalCenter: parent.horizontalCenter; text: "Failed to load data"; color: AppColors.error }
                    TalvoText { anchors.horizontalCenter: parent.horizontalCenter; text: "Tap to retry"; color: AppColors.textMuted; font.pixelSize: 11 }
                }
                TapHandler {
                    enabled: model.state === "failed"
                    onTapped: model.retry()
                }
            }

            Grid {
                id: grid
                objectName: "calendarGrid"
                visible: model.state === "loaded"
                width: parent.width
                columns: 7
                spacing: 3
                readonly property real cellSize: (width - 18) / 7
                Repeater {
                    model: page.model.cells
                    delegate: Item {
                        required property var modelData
                        width: grid.cellSize
                        height: grid.cellSize
                        Rectangle {
                            anchors.fill: parent
                            visible: !modelData.blank
                            radius: 4
                            color: modelData.blank ? "transparent" : modelData.fillColor
                            border.width: modelData.border ? 1.5 : 0
                            border.color: AppColors.accent
                            TalvoText {
                                anchors.centerIn: parent
                                text: modelData.blank ? "" : modelData.day
                                color: modelData.blank ? "transparent" : modelData.numberColor
                                opacity: modelData.blank ? 0 : modelData.numberOpacity
                                font.pixelSize: 12
                                font.weight: modelData.bold ? Font.Bold : Font.Normal
                            }
                            HoverHandler { id: hover }
                            Basic.ToolTip.visible: hover.hovered && !modelData.blank && modelData.tooltip !== ""
                            Basic.ToolTip.text: modelData.blank ? "" : modelData.tooltip
                            TapHandler { onTapped: page.model.tapDay(modelData.day) }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "dayPanel"
                visible: model.state === "loaded" && model.hasSelection
                width: parent.width
                height: panelColumn.height + 24
                radius: 10
                color: AppColors.surface
                border.color: AppColors.border

                Column {
                    id: panelColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    Item {
                        width: parent.width
                        height: 24
                        TalvoText {
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: model.selectedTitle
                            color: AppColors.textPrimary
                            font.weight: Font.DemiBold
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            TalvoText { text: model.selectedTotal; color: AppColors.accent; anchors.verticalCenter: parent.verticalCenter }
                            TalvoIcon {
                                name: "close"
                                size: 16
                                color: AppColors.textMuted
                                anchors.verticalCenter: parent.verticalCenter
                                TapHandler { onTapped: model.clearSelection() }
                            }
                        }
                    }
                    TalvoText {
                        visible: model.selectedEntries.length === 0
                        text: "No entries"
                        color: AppColors.textMuted
                    }
                    Repeater {
                        model: page.model.selectedEntries
                        delegate: Item {
                            required property var modelData
                            width: panelColumn.width
                            height: 22
                            TalvoText {
                                id: timeText
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.time
                                color: AppColors.textSecondary
                                font.pixelSize: 12
                            }
                            TalvoText {
                                anchors.left: timeText.right
                                anchors.leftMargin: 10
                                anchors.right: entryDuration.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.project
                                elide: Text.ElideRight
                                color: AppColors.textPrimary
                                font.pixelSize: 12
                            }
                            TalvoText {
                                id: entryDuration
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.duration
                                color: AppColors.accent
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                TalvoText { text: "Less"; font.pixelSize: 10; color: AppColors.textMuted; anchors.verticalCenter: parent.verticalCenter }
                Repeater {
                    model: page.model.legend
                    delegate: Rectangle {
                        required property var modelData
                        width: 12
                        height: 12
                        radius: 2
                        anchors.verticalCenter: parent.verticalCenter
                        color: modelData
                    }
                }
                TalvoText { text: "More"; font.pixelSize: 10; color: AppColors.textMuted; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
}
