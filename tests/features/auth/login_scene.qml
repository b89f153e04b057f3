import QtQuick
import TalvoRododav

// The sign-in page as the router shows it, with the window-level layer the
// dialog host puts its dialogs on.
Item {
    width: 380
    height: 680

    LoginScreen {
        objectName: "login"
        anchors.fill: parent
    }

    Item {
        objectName: "dialogLayer"
        anchors.fill: parent
        z: 10
    }
}
