import QtQuick
import TalvoRododav

// Asked when the window is closed while a session runs. Answers "cancel",
// "hide" or "stop"; nothing when dismissed.
TalvoDialog {
    objectName: "trackingCloseDialog"
    title: "Timer is running"
    text: "You have an active time entry. What would you like to do?"
    actions: [
        TalvoDialogButton { objectName: "keepTracking"; label: "Keep tracking"; onClicked: answer("cancel") },
        TalvoDialogButton { objectName: "hideToTray"; label: "Hide to tray"; onClicked: answer("hide") },
        TalvoDialogButton { objectName: "stopAndClose"; kind: "destructive"; label: "Stop & Close"; onClicked: answer("stop") }
    ]
}
