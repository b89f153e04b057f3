import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// The achievements: five rows read once when the dialog opens.
TimerDialog {
    id: dialog
    objectName: "achievementsDialog"
    property var rows: []

    contentItem: ColumnLayout {
        spacing: 14
        RowLayout {
            spacing: 8
            TalvoIcon { name: "trophy"; size: 20; color: AppColors.accent }
            TalvoText { text: "Achievements"; role: "titleLarge"; theme: dialog.theme }
        }
        Repeater {
            model: dialog.rows
            delegate: RowLayout {
                required property var modelData
                Layout.preferredWidth: 300
                spacing: 12
                TalvoIcon { name: modelData.icon; size: 22; color: modelData.color }
                Column {
                    Layout.fillWidth: true
                    TalvoText { text: modelData.title; font.weight: Font.Bold; theme: dialog.theme }
                    TalvoText { text: modelData.subtitle; role: "bodySmall"; color: AppColors.textMuted }
                }
            }
        }
        Basic.Button {
            objectName: "closeAchievements"
            Layout.alignment: Qt.AlignRight
            text: "Close"
            flat: true
            onClicked: dialog.resolveOnce(true)
        }
    }
}
