import QtQuick
import TalvoRododav

// The frame of every signed-in page: the title bar and the page below it,
// both inside the toast overlay; the close confirmation floats above. The
// page holds the focus.
FocusScope {
    id: shell
    objectName: "appShell"
    property QtObject theme: AppTheme.current
    readonly property alias pages: pages
    readonly property alias titleBar: titleBar

    // Follows the router's stack of shell routes.
    function follow(paths) { pages.follow(paths) }

    ToastOverlay {
        anchors.fill: parent
        bottomInset: 36 // above the timer screen's status line

        TitleBar {
            id: titleBar
            width: parent.width
            theme: shell.theme
        }
        PageStack {
            id: pages
            objectName: "shellPages"
            focus: true
            y: titleBar.height
            width: parent.width
            height: parent.height - titleBar.height
            urlFor: path => Router.pageOf(path)
            propertiesFor: path => ({ routePath: path })
        }
    }

    // The confirmation popover; a press anywhere outside it dismisses it.
    MouseArea {
        anchors.fill: parent
        visible: titleBar.controller.confirmationShown
        onPressed: titleBar.controller._dismissConfirmation()
    }

    Rectangle {
        id: popover
        objectName: "closeConfirmation"
        readonly property bool tracking: titleBar.controller.trackingActive
        visible: titleBar.controller.confirmationShown
        width: 240
        height: popoverContent.implicitHeight + 32
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: titleBar.height + 4
        radius: 12
        color: AppColors.surface
        border.color: AppColors.border
        border.width: 1
        transformOrigin: Item.TopRight
        scale: 0.95
        opacity: 0

        // Taps on the card stay on the card.
        MouseArea { anchors.fill: parent }

        ParallelAnimation {
            id: confirmAnim
            property bool forward: true
            NumberAnimation { target: popover; property: "scale"; to: confirmAnim.forward ? 1.0 : 0.95; duration: 140; easing.type: Easing.OutCubic }
            NumberAnimation { target: popover; property: "opacity"; to: confirmAnim.forward ? 1.0 : 0.0; duration: 140; easing.type: Easing.OutCubic }
            onFinished: if (!forward) titleBar.controller.confirmationClosed()
        }
        Connections {
            target: titleBar.controller
            function onOpenAnimationRequested() { confirmAnim.stop(); confirmAnim.forward = true; confirmAnim.start() }
            function onCloseAnimationRequested() { confirmAnim.stop(); confirmAnim.forward = false; confirmAnim.start() }
        }

        Column {
            id: popoverContent
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            Row {
                spacing: 8
                Rectangle {
                    id: dot
                    visible: popover.tracking
                    width: 8
                    height: 8
                    radius: 4
                    anchors.verticalCenter: parent.verticalCenter
                    color: AppColors.accent
                    SequentialAnimation on opacity {
                        // A few breaths, then the dot stays lit.
                        running: dot.visible && popover.visible && dot.Window.visibility !== Window.Hidden && dot.Window.visibility !== Window.Minimized
                        loops: 4
                        NumberAnimation { to: 0.3; duration: 700 }
                        NumberAnimation { to: 1.0; duration: 700 }
                    }
                }
                TalvoText {
                    theme: AppTheme.dark()
                    role: "labelLarge"
                    text: popover.tracking ? "Timer is running" : "Quit Talvo Rododav?"
                    color: AppColors.textPrimary
                }
            }
            TalvoText {
                width: parent.width
                theme: AppTheme.dark()
                role: "bodySmall"
                text: popover.tracking ? "What would you like to do?" : "Are you sure you want to quit?"
                wrapMode: Text.Wrap
                color: AppColors.textSecondary
            }
            TalvoDialogButton {
                objectName: "popoverNeutral"
                width: parent.width
                kind: "outlined"
                theme: AppTheme.dark()
                label: !popover.tracking ? "Cancel" : titleBar.controller.trayAvailable ? "Hide to tray" : "Minimize"
                onClicked: popover.tracking ? titleBar.controller._hideToTray() : titleBar.controller._dismissConfirmation()
            }
            TalvoDialogButton {
                objectName: "popoverDestructive"
                width: parent.width
                kind: "destructive"
                label: popover.tracking ? "Stop & Close" : "Quit"
                onClicked: popover.tracking ? titleBar.controller._stopAndClose() : titleBar.controller._quit()
            }
        }
    }
}
