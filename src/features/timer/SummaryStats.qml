import QtQuick
import QtQuick.Layouts
import TalvoRododav

// Today's numbers: two rows of two cards; an empty space of their height
// while the summary loads or has failed.
GridLayout {
    id: grid
    objectName: "summaryStats"
    // The controller's summary: ready, the four texts, the activity colour.
    property var summary
    columns: 2
    rowSpacing: 8
    columnSpacing: 8

    Repeater {
        model: [
            { caption: "Worked", icon: "schedule", value: grid.summary.worked, color: AppColors.accent },
            { caption: "Breaks", icon: "coffee", value: grid.summary.breaks, color: AppColors.warning },
            { caption: "Activity", icon: "insights", value: grid.summary.activity, color: grid.summary.activityColor },
            { caption: "Screenshots", icon: "camera", value: grid.summary.screenshots, color: AppColors.info }
        ]
        delegate: Rectangle {
            id: card
            required property var modelData
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            radius: 8
            color: grid.summary.ready ? AppColors.surfaceRaised : "transparent"
            border.color: grid.summary.ready ? AppColors.border : "transparent"
            Row {
                visible: grid.summary.ready === true
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                spacing: 10
                Rectangle {
                    width: 30; height: 30; radius: 8
                    color: AppColors.withOpacity(card.modelData.color, 0.15)
                    TalvoIcon { anchors.centerIn: parent; name: card.modelData.icon; size: 16; color: card.modelData.color }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    TalvoText {
                        objectName: "stat" + card.modelData.caption
                        role: "compact"
                        text: card.modelData.value !== undefined ? card.modelData.value : ""
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: card.modelData.color
                    }
                    TalvoText { text: card.modelData.caption; role: "bodySmall"; color: AppColors.textMuted }
                }
            }
        }
    }
}
