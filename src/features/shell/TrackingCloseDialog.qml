import QtQuick
import TalvoRododav

// Asked when the window is closed while a session exists; the root view
// words it by the session (running or on a break) and by whether a tray host
// is there. Answers "cancel", `hideAnswer` ("hide" to the tray, or
// "minimize") or "stop"; nothing when dismissed.
TalvoDialog {
    id: dialog
    objectName: "trackingCloseDialog"
    property string keepLabel: "Keep tracking"
    property string hideLabel: "Hide to tray"
    property string hideAnswer: "hide"
    title: "Timer is running"
    text: "You have an active time entry. What would you like to do?"
    actions: [
        TalvoDialogButton { objectName: "keepTracking"; label: dialog.keepLabel; theme: dialog.theme; onClicked: dialog.answer("cancel") },
        TalvoDialogButton {
            objectName: "hideToTray"
            label: dialog.hideLabel
            theme: dialog.theme
            onClicked: dialog.answer(dialog.hideAnswer)
        },
        TalvoDialogButton { objectName: "stopAndClose"; kind: "destructive"; label: "Stop & Close"; theme: dialog.theme; onClicked: dialog.answer("stop") }
    ]
}
