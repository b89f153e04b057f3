import QtQuick
import TalvoRododav

// A yes / no question for the dialog host: true for the confirm button,
// false for Cancel, nothing when dismissed otherwise.
TalvoDialog {
    id: dialog
    objectName: "confirmDialog"
    property string confirmLabel: "OK"
    property string confirmKind: "filled" // a TalvoDialogButton kind
    actions: [
        TalvoDialogButton { objectName: "dialogCancel"; label: "Cancel"; theme: dialog.theme; onClicked: dialog.answer(false) },
        TalvoDialogButton {
            objectName: "dialogConfirm"
            label: dialog.confirmLabel
            kind: dialog.confirmKind
            theme: dialog.theme
            onClicked: dialog.answer(true)
        }
    ]
}
