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

    // In mini mode the window has no room to give up: the newest toast
    // shows over the title bar's name instead.
    ToastOverlay {
        anchors.fill: parent
        compact: WindowState.miniMode
        compactArea: Qt.rect(0, 0, titleBar.nameWidth, titleBar.height)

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
        readonly property string standing: titleBar.controller.sessionStanding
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
                    // Green and breathing while the clock runs; amber and still on a break.
                    visible: popover.standing !== "none"
                    width: 8
                    height: 8
                    radius: 4
                    anchors.verticalCenter: parent.verticalCenter
                    color: popover.standing === "paused" ? AppColors.warning : AppColors.accent
                    SequentialAnimation on opacity {
                        // A few breaths, then the dot stays lit.
                        running: popover.standing === "running" && popover.visible && dot.Window.visibility !== Window.Hidden && dot.Window.visibility !== Window.Minimized
                        loops: 4
                        NumberAnimation { to: 0.3; duration: 700 }
                        NumberAnimation { to: 1.0; duration: 700 }
                    }
                }
                TalvoText {
                    objectName: "closeConfirmationTitle"
                    theme: AppTheme.dark()
                    role: "labelLarge"
                    text: titleBar.controller.confirmationTitle
                    color: AppColors.textPrimary
                }
            }
            TalvoText {
                width: parent.width
                theme: AppTheme.dark()
                role: "bodySmall"
                text: titleBar.controller.confirmationText
                wrapMode: Text.Wrap
                color: AppColors.textSecondary
            }
            TalvoDialogButton {
                objectName: "popoverNeutral"
                width: parent.width
                kind: "outlined"
                theme: AppTheme.dark()
                label: titleBar.controller.neutralLabel
                onClicked: titleBar.controller.chooseNeutral()
            }
            TalvoDialogButton {
                objectName: "popoverDestructive"
                width: parent.width
                kind: "destructive"
                label: titleBar.controller.destructiveLabel
                onClicked: titleBar.controller.chooseDestructive()
            }
        }
    }
}
