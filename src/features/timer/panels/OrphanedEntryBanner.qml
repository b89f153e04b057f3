import QtQuick
import QtQuick.Layouts
import TalvoRododav

// The left-over entry banner: an amber card offering to resume or stop an
// entry that still runs on the server while this screen runs none. The check,
// Resume and Stop live in OrphanedEntryBannerController.
Item {
    id: banner
    objectName: "orphanedEntryBanner"

    property QtObject theme: AppTheme.current
    // The screen runs a session: the banner and everything it found go.
    property bool hasActiveEntry: false
    // The screen's TrackingSession, which Resume hands the entry to.
    property QtObject session: null
    readonly property alias controller: controller

    OrphanedEntryBannerController {
        id: controller
        container: AppContainer
        session: banner.session
        hasActiveEntry: banner.hasActiveEntry
    }

    visible: controller.shown
    implicitHeight: visible ? card.implicitHeight + 12 : 0

    component BannerButton: Rectangle {
        id: button
        property string label
        property color tint
        property bool filled: false
        signal clicked()
        implicitHeight: 32
        radius: 8
        opacity: enabled ? 1 : 0.6
        color: filled ? tint : (area.containsMouse ? AppColors.withOpacity(tint, 0.1) : "transparent")
        border.width: filled ? 0 : 1
        border.color: tint
        TalvoText {
            role: "compact"
            anchors.centerIn: parent
            text: button.label
            color: button.filled ? "white" : button.tint
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            enabled: button.enabled
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    Rectangle {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        implicitHeight: content.implicitHeight + 24
        radius: 10
        color: AppColors.withOpacity(AppColors.warning, 0.08)
        border.width: 1
        border.color: AppColors.withOpacity(AppColors.warning, 0.3)

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            RowLayout {
                spacing: 6
                TalvoIcon {
                    name: "history"
                    size: 16
                    color: AppColors.warning
                }
                TalvoText {
                    text: "Active session found"
                    color: AppColors.warning
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            TalvoText {
                objectName: "bannerDetail"
                Layout.fillWidth: true
                theme: banner.theme
                text: controller.detailText
                role: "bodySmall"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                BannerButton {
                    objectName: "bannerResume"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: "Resume"
                    tint: AppColors.accent
                    enabled: !controller.stopping
                    onClicked: controller.resume()
                }
                BannerButton {
                    objectName: "bannerStop"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: controller.stopLabel
                    tint: AppColors.error
                    filled: true
                    enabled: !controller.stopping
                    onClicked: controller.stop()
                }
            }
            TalvoText {
                objectName: "bannerError"
                visible: controller.errorText !== ""
                Layout.fillWidth: true
                text: controller.errorText
                color: AppColors.error
                role: "bodySmall"
                wrapMode: Text.Wrap
            }
        }
    }
}
