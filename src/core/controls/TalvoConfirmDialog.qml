import QtQuick
import TalvoRododav

// A yes / no question for the dialog host: true for the confirm button,
// false for Cancel, nothing when dismissed otherwise. The confirm button has
// the focus first, Cancel when confirming destroys something.
TalvoDialog {
    id: dialog
    objectName: "confirmDialog"
    property string confirmLabel: "OK"
    property string confirmKind: "filled" // a TalvoDialogButton kind
    readonly property bool _destroys: confirmKind === "danger" || confirmKind === "destructive"
    actions: [
        TalvoDialogButton { objectName: "dialogCancel"; label: "Cancel"; theme: dialog.theme; focus: dialog._destroys; onClicked: dialog.answer(false) },
        TalvoDialogButton {
            objectName: "dialogConfirm"
            focus: !dialog._destroys
            label: dialog.confirmLabel
            kind: dialog.confirmKind
            theme: dialog.theme
            onClicked: dialog.answer(true)
        }
    ]
}
