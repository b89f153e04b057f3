import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// "Delete Entry": resolves true for Delete, false for Cancel.
TimerDialog {
    id: dialog
    objectName: "deleteEntryDialog"
    width: Math.min(340, parent ? parent.width - 32 : 340)

    contentItem: ColumnLayout {
        spacing: 14
        TalvoText { text: "Delete Entry"; role: "titleLarge"; theme: dialog.theme }
        TalvoText {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "Are you sure you want to delete this time entry? This cannot be undone."
            color: dialog.theme.dialogContent
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Basic.Button {
                objectName: "deleteCancel"
                text: "Cancel"; flat: true
                onClicked: dialog.resolveOnce(false)
            }
            Basic.Button {
                objectName: "deleteConfirm"
                text: "Delete"
                palette.buttonText: AppColors.error
                onClicked: dialog.resolveOnce(true)
            }
        }
    }
}
