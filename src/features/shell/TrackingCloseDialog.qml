import QtQuick
import TalvoRododav

// Asked when the window is closed while a session runs. Answers "cancel",
// "hide" (to the tray), "minimize" (offered instead while no tray host is
// there to bring the window back) or "stop"; nothing when dismissed.
TalvoDialog {
    id: dialog
    objectName: "trackingCloseDialog"
    property bool trayAvailable: true
    title: "Timer is running"
    text: "You have an active time entry. What would you like to do?"
    actions: [
        TalvoDialogButton { objectName: "keepTracking"; label: "Keep tracking"; theme: dialog.theme; onClicked: dialog.answer("cancel") },
        TalvoDialogButton {
            objectName: "hideToTray"
            label: dialog.trayAvailable ? "Hide to tray" : "Minimize"
            theme: dialog.theme
            onClicked: dialog.answer(dialog.trayAvailable ? "hide" : "minimize")
        },
        TalvoDialogButton { objectName: "stopAndClose"; kind: "destructive"; label: "Stop & Close"; theme: dialog.theme; onClicked: dialog.answer("stop") }
    ]
}
