import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// "Edit Entry": the description of one entry. Answers
// {confirmed: true, description} for Save, false for Cancel, nothing when
// dismissed otherwise.
TalvoDialog {
    id: dialog
    objectName: "editEntryDialog"
    property string description: ""
    title: "Edit Entry"
    onOpened: field.forceActiveFocus()
    body: [
      Column {
        width: parent ? parent.width : 280
        spacing: 6
        Text {
            text: "Description"
            textFormat: Text.PlainText
            color: dialog.theme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        Basic.TextField {
            id: field
            objectName: "descriptionField"
            width: parent.width
            text: dialog.description
            placeholderText: "Description"
            placeholderTextColor: dialog.theme.textSecondary
            color: dialog.theme.textMain
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            selectionColor: AppColors.withOpacity(AppColors.accent, 0.35)
            onAccepted: dialog.answer({ confirmed: true, description: text })
            background: Rectangle {
                radius: 8
                color: dialog.theme.inputFill
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? AppColors.accent : dialog.theme.inputBorder
            }
        }
      }
    ]
    actions: [
        TalvoDialogButton { objectName: "dialogCancel"; label: "Cancel"; theme: dialog.theme; onClicked: dialog.answer(false) },
        TalvoDialogButton {
            objectName: "dialogConfirm"
            label: "Save"
            kind: "filled"
            theme: dialog.theme
            onClicked: dialog.answer({ confirmed: true, description: field.text })
        }
    ]
}
