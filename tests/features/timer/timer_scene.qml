import QtQuick
import TalvoRododav

// The timer screen as the "/" page shows it, with the window-level layer the
// dialog host puts its dialogs on.
Item {
    width: 380
    height: 680

    TimerScreen {
        objectName: "screen"
        anchors.fill: parent
    }

    Item {
        objectName: "dialogLayer"
        anchors.fill: parent
        z: 10
    }
}
