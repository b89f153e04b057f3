import QtQuick
import TalvoRododav

// PLACEHOLDER for the sign-in screen (LoginScreen) until it lands: the route
// "/login" shows this page. Replace the URL in Main.qml's pageUrl() and
// delete this file when the real screen is merged.
Rectangle {
    objectName: "loginScreen"
    color: AppTheme.current.scaffoldBackground

    Column {
        anchors.centerIn: parent
        spacing: 8
        TalvoText { anchors.horizontalCenter: parent.horizontalCenter; role: "headlineSmall"; text: "Sign in" }
        TalvoText { anchors.horizontalCenter: parent.horizontalCenter; role: "bodySmall"; text: "Talvo Rododav" }
    }
}
