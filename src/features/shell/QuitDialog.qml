import QtQuick
import TalvoRododav

// Asked when the window is closed while no session runs. Answers true to
// quit, false to stay; nothing when dismissed.
TalvoDialog {
    objectName: "quitDialog"
    title: "Quit Talvo Rododav?"
    text: "Are you sure you want to quit?"
    actions: [
        TalvoDialogButton { objectName: "cancelQuit"; label: "Cancel"; onClicked: answer(false) },
        TalvoDialogButton { objectName: "confirmQuit"; kind: "destructive"; label: "Quit"; onClicked: answer(true) }
    ]
}
