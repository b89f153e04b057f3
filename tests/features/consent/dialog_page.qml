import QtQuick
import TalvoRododav

// The page under the dialogs in the GUI tests: a stand-in timer screen.
Rectangle {
    width: 480
    height: 680
    color: AppTheme.current.scaffoldBackground

    TalvoText {
        anchors.centerIn: parent
        role: "displayLarge"
        text: "00:42:17"
    }
}
