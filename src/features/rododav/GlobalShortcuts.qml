import QtQuick
import TalvoRododav

// The outermost view around the application: the seven in-window key
// bindings, for keys that no focused control consumed. The root view puts
// the application view inside and handles the six signals (onPalette,
// onMiniMode, onToggleTimer, onShowWindow, onTogglePomodoro, onToggleFocus).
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

    GlobalShortcutMap { id: map }

    // Unaccepted presses (auto-repeats included) bubble up to here.
    Keys.onPressed: (event) => {
        const intent = map.intentFor(event.key, event.modifiers)
        if (intent.length === 0)
            return
        event.accepted = true
        shortcuts[intent]()
    }

    FocusScope {
        id: holder
        anchors.fill: parent
        focus: true
    }
}
