import QtQuick
import QtQuick.Controls.Material
import TalvoRododav

// Shown while the stored sign-in is restored: the icon with a pulsing glow,
// the title, a spinner and a status line that moves on every 2 s.
Rectangle {
    id: screen
    objectName: "loadingScreen"
    color: AppTheme.current.scaffoldBackground

    // No animation and no timer while the window is hidden or minimised.
    readonly property bool live: visible && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
    property alias statusInterval: status.interval

    LoadingStatus {
        id: status
        running: screen.live
    }

    Column {
        id: content
        objectName: "loadingContent"
        anchors.centerIn: parent
        spacing: 16
        opacity: 0
        Component.onCompleted: fadeIn.start()
        NumberAnimation { id: fadeIn; target: content; property: "opacity"; from: 0; to: 1; duration: 500; easing.type: Easing.OutCubic }

        Item {
            width: 96
            height: 96
            anchors.horizontalCenter: parent.horizontalCenter

            Rectangle {
                id: glow
                anchors.centerIn: parent
                width: 88
                height: 88
                radius: 28
                color: AppColors.withOpacity(AppColors.accent, 0.35)
                opacity: 0.4
                SequentialAnimation on opacity {
                    running: screen.live
                    loops: Animation.Infinite
                    NumberAnimation { to: 1.0; duration: 1000; easing.type: Easing.InOutSine }
                    NumberAnimation { to: 0.4; duration: 1000; easing.type: Easing.InOutSine }
                }
            }
            Image {
                anchors.centerIn: parent
                width: 72
                height: 72
                source: "qrc:/assets/talvo-app-icon.png"
                sourceSize: Qt.size(144, 144)
                smooth: true
            }
        }

        TalvoText {
            anchors.horizontalCenter: parent.horizontalCenter
            role: "headlineMedium"
            text: "Talvo Rododav"
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            running: screen.live
            Material.accent: AppColors.accent
        }

        TalvoText {
            id: statusLine
            objectName: "loadingStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            role: "bodySmall"
            text: status.statusText
            onTextChanged: statusFade.restart()
            NumberAnimation { id: statusFade; target: statusLine; property: "opacity"; from: 0; to: 1; duration: 300 }
        }
    }
}
