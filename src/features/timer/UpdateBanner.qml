import QtQuick
import QtQuick.Layouts
import TalvoRododav

// The update banner: a full-width strip at the top of the timer screen while
// the updater has something to say (an offer, a download, a failure), else
// it takes no space. States, texts and buttons come from
// UpdateBannerController. The indeterminate bar moves only while the window
// can be seen.
Rectangle {
    id: strip
    objectName: "updateBanner"
    property QtObject theme: AppTheme.current
    readonly property alias controller: banner
    readonly property bool live: Window.window !== null && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized

    visible: banner.shown
    implicitHeight: visible ? 40 : 0
    color: banner.alert ? AppColors.withOpacity(AppColors.error, 0.12) : AppColors.withOpacity(AppColors.accent, 0.10)

    UpdateBannerController {
        id: banner
        container: AppContainer
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: banner.alert ? AppColors.withOpacity(AppColors.error, 0.3) : AppColors.withOpacity(AppColors.accent, 0.2)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        TalvoIcon {
            name: banner.icon
            size: 16
            color: banner.alert ? AppColors.error : AppColors.accent
        }
        TalvoText {
            objectName: "updateBannerText"
            role: "compact"
            Layout.fillWidth: true
            text: banner.text
            elide: Text.ElideRight
            maximumLineCount: 1
            color: strip.theme.textMain
            font.pixelSize: 12
            font.weight: Font.Light
        }
        PillButton {
            objectName: "updateLater"
            visible: banner.showLater
            label: "Later"
            outlined: true
            onClicked: banner.later()
        }
        PillButton {
            objectName: "updateNow"
            visible: banner.showUpdateNow
            label: "Update now"
            onClicked: banner.updateNow()
        }
        PillButton {
            objectName: "updateRetry"
            visible: banner.showRetry
            label: "Retry"
            onClicked: banner.retry()
        }
        PillButton {
            objectName: "updateDismiss"
            visible: banner.showDismiss
            label: "Dismiss"
            onClicked: banner.dismiss()
        }
        Rectangle {
            id: track
            objectName: "updateProgress"
            visible: banner.showProgress
            Layout.preferredWidth: 60
            Layout.preferredHeight: 4
            radius: 2
            clip: true
            color: AppColors.surfaceOverlay

            Rectangle {
                visible: banner.progressDeterminate
                width: track.width * banner.progress
                height: parent.height
                radius: 2
                color: AppColors.accent
            }
            Rectangle {
                id: runner
                visible: !banner.progressDeterminate
                width: track.width * 0.35
                height: parent.height
                radius: 2
                color: AppColors.accent
                NumberAnimation on x {
                    objectName: "updateProgressRunner"
                    running: track.visible && runner.visible && strip.live
                    from: -runner.width
                    to: track.width
                    duration: 1200
                    loops: Animation.Infinite
                }
            }
        }
    }
}
