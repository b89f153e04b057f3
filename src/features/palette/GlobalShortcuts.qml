import QtQuick
import QtQuick.Window
import TalvoRododav

// The outermost view around the application: the seven in-window key
// bindings. They are taken from the window's key presses before any item
// sees them, so they work wherever the focus is; while a dialog is open the
// keys are the dialog's. The root view puts the application view inside and
// handles the six signals (onPalette, onMiniMode, onToggleTimer,
// onShowWindow, onTogglePomodoro, onToggleFocus).
FocusScope {
    id: shortcuts
    objectName: "globalShortcuts"

    default property alias content: holder.data

    signal palette()
    signal miniMode()
    signal toggleTimer()
    signal showWindow()
    signal togglePomodoro()
    signal toggleFocus()

    focus: true

    GlobalShortcutMap {
        window: shortcuts.Window.window
        suspended: DialogHost.openCount > 0
        onTriggered: intent => shortcuts[intent]()
    }

    FocusScope {
        id: holder
        anchors.fill: parent
        focus: true
    }
}
