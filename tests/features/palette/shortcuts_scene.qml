import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The application view inside the shortcut layer, with handlers that count,
// and the window-level layer the dialog host puts its dialogs on.
Item {
    id: root
    width: 380
    height: 680

    property int paletteRequests: 0
    property int miniModeRequests: 0
    property int showRequests: 0
    property int pomodoroRequests: 0
    property int focusRequests: 0

    Rectangle {
        anchors.fill: parent
        color: AppTheme.current.scaffoldBackground
    }

    GlobalShortcuts {
        objectName: "shortcuts"
        anchors.fill: parent
        onPalette: root.paletteRequests++
        onMiniMode: root.miniModeRequests++
        onToggleTimer: WindowState.requestTimerToggle()
        onShowWindow: root.showRequests++
        onTogglePomodoro: root.pomodoroRequests++
        onToggleFocus: root.focusRequests++

        Column {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16
            TalvoText { role: "headlineMedium"; text: "Today" }
            TalvoText { role: "bodyMedium"; color: AppTheme.current.textSecondary; text: "2h 5m tracked" }
            Basic.TextField {
                objectName: "noteField"
                width: parent.width
                placeholderText: "Notes"
            }
        }
    }

    Item {
        objectName: "dialogLayer"
        anchors.fill: parent
        z: 10
    }
}
