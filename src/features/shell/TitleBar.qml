import QtQuick
import TalvoRododav

// The shell's own title bar: icon and name (drag the window there), minimise
// and close. Close opens the confirmation popover (AppShell draws it).
Rectangle {
    id: bar
    objectName: "titleBar"
    property alias controller: controller
    property QtObject theme: AppTheme.current
    // The part left of the buttons: the name, where the window is dragged.
    readonly property real nameWidth: dragArea.width

    height: 36
    color: theme.surface

    TitleBarController {
        id: controller
        window: AppWindow
        trackingActive: WindowState.isTrackingActive
        trackingPaused: WindowState.isTrackingPaused
        trayAvailable: TrayHost.available
        onPauseAndHideRequested: WindowState.requestPauseAndHide()
        onStopAndCloseRequested: WindowState.requestStopAndQuit()
        onQuitRequested: App.quitApp()
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: bar.theme.divider
    }

    // Left part: drags the window until the button is released.
    MouseArea {
        id: dragArea
        objectName: "titleDragArea"
        anchors.left: parent.left
        anchors.right: buttons.left
        height: parent.height
        onPressed: mouse => controller.pressAt(mapToGlobal(mouse.x, mouse.y))
        onPositionChanged: mouse => controller.moveTo(mapToGlobal(mouse.x, mouse.y))
        onReleased: controller.release()
        onCanceled: controller.release()

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Image {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/assets/talvo-app-icon.png"
                sourceSize: Qt.size(32, 32)
            }
            TalvoText {
                anchors.verticalCenter: parent.verticalCenter
                role: "labelSmall"
                theme: bar.theme
                text: "TALVO RODODAV"
            }
        }
    }

    component BarButton: Rectangle {
        id: button
        property string icon
        property color hoverColor
        signal clicked()
        width: 36
        height: 36
        color: area.containsMouse ? hoverColor : "transparent"
        TalvoIcon {
            anchors.centerIn: parent
            name: button.icon
            size: 16
            color: area.containsMouse && button.hoverColor === AppColors.error ? "#FFFFFF" : bar.theme.textSecondary
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        height: parent.height
        BarButton {
            objectName: "minimizeButton"
            icon: "remove"
            hoverColor: AppColors.withOpacity(bar.theme.textMain, 0.08)
            onClicked: controller.minimize()
        }
        BarButton {
            objectName: "closeButton"
            icon: "close"
            hoverColor: AppColors.error
            onClicked: controller._handleClose()
        }
    }
}
