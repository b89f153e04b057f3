import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The weekly analytics tab: figures, day bars, top projects and the heat
// row of this week. Texts and numbers come ready from AnalyticsController.
Item {
    id: page
    objectName: "analyticsPage"

    property QtObject theme: AppTheme.current
    readonly property alias model: model

    component Caption: TalvoText {
        role: "labelSmall"
        color: AppColors.textMuted
        font.letterSpacing: 1
        font.weight: Font.DemiBold
    }

    AnalyticsController {
        id: model
        container: AppContainer
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    Basic.BusyIndicator {
        objectName: "analyticsLoading"
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: model.state === "loading"
        running: visible && page.visible
    }

    Column {
        objectName: "analyticsError"
        anchors.centerIn: parent
        spacing: 10
        visible: model.state === "failed"
        TalvoIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error"
            size: 32
            color: AppColors.error
        }
        TalvoText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Failed to load analytics"
            color: AppColors.textSecondary
        }
        TalvoDialogButton {
            objectName: "analyticsRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            theme: AppTheme.dark()
            glyph: "refresh"
            label: "Retry"
            onClicked: model.retry()
        }
    }

    Flickable {
        id: flick
        objectName: "analyticsContent"
        anchors.fill: parent
        visible: model.state === "loaded"
        contentHeight: content.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 12

            Caption { text: "This Week".toUpperCase() }

            Row {
                id: stats
                width: parent.width
                spacing: 8
                Repeater {
                    model: [
                        { caption: "Total", value: page.model.totalText, color: AppColors.accent, icon: "timer" },
                        { caption: "Daily Avg", value: page.model.averageText, color: AppColors.info, icon: "bar_chart" },
                        { caption: "Score", value: page.model.scoreText, color: page.model.scoreColor, icon: "check_circle" }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        width: (stats.width - 16) / 3
                        height: 84
                        radius: 10
                        color: AppColors.surface
                        border.color: AppColors.border
                        Column {
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 4
                            Item {
                                width: 24
                                height: 24
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 6
                                    color: modelData.color
                                    opacity: 0.15
                                }
                                TalvoIcon { anchors.centerIn: parent; name: modelData.icon; size: 14; color: modelData.color }
                            }
                            TalvoText {
                                text: modelData.value
                                color: modelData.color
                                font.pixelSize: 16
                                font.weight: Font.Bold
                            }
                            TalvoText { text: modelData.caption; role: "labelSmall"; color: AppColors.textMuted }
                        }
                    }
                }
            }

            Caption { text: "Daily Hours".toUpperCase() }

            Rectangle {
                width: parent.width
                height: 140
                radius: 10
                color: AppColors.surface
                border.color: AppColors.border

                TalvoText {
                    anchors.centerIn: parent
                    visible: page.model.days.length === 0
                    text: "No data this week"
                    color: AppColors.textMuted
                }

                Row {
                    id: bars
                    anchors.fill: parent
                    anchors.margins: 8
                    Repeater {
                        model: page.model.days
                        delegate: Item {
                            required property var modelData
                            width: bars.width / Math.max(1, page.model.days.length)
                            height: bars.height
                            TalvoText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: bar.top
                                anchors.bottomMargin: 2
                                text: modelData.label
                                font.pixelSize: 9
                                font.weight: modelData.isToday ? Font.Bold : Font.Normal
                                color: modelData.isToday ? AppColors.accent : AppColors.textMuted
                            }
                            Rectangle {
                                id: bar
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: weekday.top
                                anchors.bottomMargin: 4
                                width: Math.min(24, parent.width - 8)
                                height: modelData.height
                                radius: 3
                                color: modelData.isToday ? AppColors.accent
                                                         : Qt.rgba(AppColors.accent.r, AppColors.accent.g, AppColors.accent.b, 0.3)
                            }
                            TalvoText {
                                id: weekday
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: parent.bottom
                                text: modelData.weekday
                                font.pixelSize: 10
                                font.weight: modelData.isToday ? Font.Bold : Font.Normal
                                color: modelData.isToday ? AppColors.accent : AppColors.textMuted
                            }
                        }
                    }
                }
            }

            Caption { text: "Top Projects".toUpperCase() }

            Rectangle {
                width: parent.width
                height: page.model.projects.length === 0 ? (page.model.projectsState === "failed" ? 96 : 72) : projectColumn.height + 20
                radius: 10
                color: AppColors.surface
                border.color: AppColors.border

                Basic.BusyIndicator {
                    objectName: "analyticsProjectsLoading"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: page.model.projectsState === "loading"
                    running: visible && page.visible
                }

                Column {
                    objectName: "analyticsNoProjects"
                    anchors.centerIn: parent
                    spacing: 4
                    visible: page.model.projectsState === "loaded" && page.model.projects.length === 0
                    TalvoIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "bar_chart"; size: 20; color: AppColors.textMuted }
                    TalvoText { text: "No project data yet"; color: AppColors.textMuted }
                }

                Column {
                    objectName: "analyticsProjectsError"
                    anchors.centerIn: parent
                    spacing: 6
                    visible: page.model.projectsState === "failed"
                    TalvoText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Failed to load projects"
                        color: AppColors.textSecondary
                    }
                    TalvoDialogButton {
                        objectName: "analyticsProjectsRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        theme: AppTheme.dark()
                        glyph: "refresh"
                        label: "Retry"
                        onClicked: page.model.retryProjects()
                    }
                }

                Column {
                    id: projectColumn
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 10
                    Repeater {
                        model: page.model.projects
                        delegate: Column {
                            required property var modelData
                            width: projectColumn.width
                            spacing: 4
                            Item {
                                width: parent.width
                                height: nameText.height
                                TalvoText {
                                    id: nameText
                                    width: parent.width - durationText.width - 8
                                    text: modelData.name
                                    elide: Text.ElideRight
                                    color: AppColors.textPrimary
                                }
                                TalvoText {
                                    id: durationText
                                    anchors.right: parent.right
                                    text: modelData.duration
                                    color: AppColors.accent
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 4
                                radius: 2
                                color: AppColors.surfaceOverlay
                                Rectangle {
                                    width: parent.width * modelData.fill
                                    height: parent.height
                                    radius: 2
                                    color: Qt.rgba(AppColors.accent.r, AppColors.accent.g, AppColors.accent.b, 0.7)
                                }
                            }
                        }
                    }
                }
            }

            Caption { text: "Activity Heatmap".toUpperCase() }

            Row {
                id: heat
                width: parent.width
                spacing: 4
                Repeater {
                    model: page.model.days
                    delegate: Column {
                        required property var modelData
                        width: (heat.width - 4 * Math.max(0, page.model.days.length - 1)) / Math.max(1, page.model.days.length)
                        spacing: 4
                        Rectangle {
                            width: parent.width
                            height: 28
                            radius: 4
                            color: modelData.isEmpty ? AppColors.surfaceRaised
                                                     : Qt.rgba(AppColors.accent.r, AppColors.accent.g, AppColors.accent.b, modelData.heatOpacity)
                            border.width: modelData.isToday ? 1.5 : 0
                            border.color: AppColors.accent
                            HoverHandler { id: heatHover }
                            Basic.ToolTip.visible: heatHover.hovered
                            Basic.ToolTip.text: modelData.tooltip
                        }
                        TalvoText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modelData.initial
                            font.pixelSize: 10
                            color: modelData.isToday ? AppColors.accent : AppColors.textMuted
                        }
                    }
                }
            }

            Caption { text: "Achievements".toUpperCase() }

            // In the page's dark colours, as the rest of the page.
            GamificationCard {
                width: parent.width
                theme: AppTheme.dark()
            }
        }
    }
}
