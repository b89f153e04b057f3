import QtQuick
import TalvoRododav

// The achievements: five rows read once when the dialog opens.
TalvoDialog {
    id: dialog
    objectName: "achievementsDialog"
    property var rows: []
    width: parent ? Math.min(340, parent.width - 32) : 340

    body: [
        Row {
            spacing: 8
            TalvoIcon { name: "trophy"; size: 20; color: AppColors.accent; anchors.verticalCenter: parent.verticalCenter }
            TalvoText {
                role: "compact"
                anchors.verticalCenter: parent.verticalCenter
                text: "Achievements"
                color: dialog.theme.dialogTitle
                font.pixelSize: 16
                font.weight: Font.DemiBold
                font.letterSpacing: -0.3
            }
        },
        Column {
            width: 300
            spacing: 12
            Repeater {
                model: dialog.rows
                delegate: Row {
                    required property var modelData
                    width: 300
                    spacing: 12
                    TalvoIcon { name: modelData.icon; size: 22; color: modelData.color; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        TalvoText {
                            role: "compact"
                            text: modelData.title
                            color: dialog.theme.dialogTitle
                            font.pixelSize: 14
                            font.weight: Font.Bold
                        }
                        TalvoText {
                            role: "compact"
                            text: modelData.subtitle
                            color: AppColors.textMuted
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
    ]

    actions: [
        TalvoDialogButton {
            objectName: "closeAchievements"
            label: "Close"
            theme: dialog.theme
            onClicked: dialog.answer(true)
        }
    ]
}
