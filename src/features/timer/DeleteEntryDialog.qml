import QtQuick
import TalvoRododav

// "Delete Entry": resolves true for Delete, false for Cancel, nothing when
// dismissed.
TalvoDialog {
    id: dialog
    objectName: "deleteEntryDialog"
    title: "Delete Entry"
    text: "Are you sure you want to delete this time entry? This cannot be undone."

    actions: [
        TalvoDialogButton {
            objectName: "deleteCancel"
            label: "Cancel"
            kind: "outlined"
            theme: dialog.theme
            onClicked: dialog.answer(false)
        },
        TalvoDialogButton {
            objectName: "deleteConfirm"
            label: "Delete"
            kind: "destructive"
            theme: dialog.theme
            onClicked: dialog.answer(true)
        }
    ]
}
