import QtQuick
import QtQuick.Layouts
import TalvoRododav

// The timer screen's header: avatar with level, name, status and streak,
// today's activity badge, and the Mini Mode, Command Palette and Switch
// Organization buttons. Mini Mode and Command Palette are handed to the
// screen through the two signals. Texts come from HeaderSectionController.
Item {
    id: header
    objectName: "headerSection"

    property QtObject theme: AppTheme.current
    property bool isTracking: false
    property bool isOnBreak: false
    property int activityPercent: 0
    // False while the window is hidden: the status dot does not breathe.
    property bool animate: true
    readonly property alias controller: controller

    readonly property color flame: "#FF6B35"

    signal miniModeRequested()
    signal commandPaletteRequested()

    HeaderSectionController {
        id: controller
        container: AppContainer
        isTracking: header.isTracking
        isOnBreak: header.isOnBreak
        activityPercent: header.activityPercent
    }

    visible: controller.phase !== "signedOut"
    implicitHeight: controller.phase === "signedOut" ? 0 : 58

    component HeaderButton: TalvoIconButton {
        radius: 6
        tint: header.theme.textSecondary
    }

    RowLayout {
        id: row
        objectName: "headerRow"
        visible: controller.phase === "signedIn"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 10
        spacing: 10

        // Avatar: initials on the accent, the level tag at its lower right.
        Item {
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            Rectangle {
                anchors.fill: parent
                radius: 19
                color: AppColors.accent
                TalvoText {
                    objectName: "headerInitials"
                    role: "compact"
                    anchors.centerIn: parent
                    text: controller.initials
                    color: "white"
                    font.pixelSize: 14
                    font.weight: Font.Bold
                }
            }
            Rectangle {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -4
                anchors.bottomMargin: -3
                width: levelTag.implicitWidth + 8
                height: 14
                radius: 7
                color: header.theme.scaffoldBackground
                border.width: 1
                border.color: AppColors.accent
                TalvoText {
                    id: levelTag
                    objectName: "headerLevel"
                    role: "compact"
                    anchors.centerIn: parent
                    text: controller.levelTag
                    color: AppColors.accent
                    font.pixelSize: 8
                    font.weight: Font.Bold
                }
            }
        }

        // Name block.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            TalvoText {
                objectName: "headerName"
                Layout.fillWidth: true
                theme: header.theme
                text: controller.displayName
                role: "labelLarge"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            RowLayout {
                spacing: 6
                StatusDot {
                    objectName: "statusDot"
                    color: controller.statusColor
                    pulses: controller.statusPulses
                    animate: header.animate
                }
                TalvoText {
                    objectName: "headerStatus"
                    text: controller.statusLabel
                    color: controller.statusColor
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                Rectangle {
                    objectName: "streakChip"
                    visible: controller.showStreak
                    implicitWidth: streakRow.implicitWidth + 10
                    implicitHeight: 16
                    radius: 8
                    color: AppColors.withOpacity(header.flame, 0.15)
                    Row {
                        id: streakRow
                        anchors.centerIn: parent
                        spacing: 2
                        TalvoIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "local_fire_department"
                            size: 11
                            color: header.flame
                        }
                        TalvoText {
                            role: "compact"
                            anchors.verticalCenter: parent.verticalCenter
                            text: controller.streakText
                            color: header.flame
                            font.pixelSize: 10
                            font.weight: Font.Bold
                        }
                    }
                }
            }
        }

        // Today's activity.
        Rectangle {
            objectName: "activityBadge"
            implicitWidth: activityRow.implicitWidth + 14
            implicitHeight: 22
            radius: 11
            color: AppColors.accentDim
            border.width: 1
            border.color: AppColors.withOpacity(AppColors.accent, 0.3)
            Row {
                id: activityRow
                anchors.centerIn: parent
                spacing: 3
                TalvoIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: controller.activityIcon
                    size: 12
                    color: AppColors.accent
                }
                TalvoText {
                    objectName: "activityText"
                    role: "compact"
                    anchors.verticalCenter: parent.verticalCenter
                    text: controller.activityText
                    color: AppColors.accent
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
        }

        Row {
            spacing: 0
            HeaderButton {
                objectName: "miniModeButton"
                glyph: "picture_in_picture_alt"
                tip: "Mini Mode"
                onClicked: header.miniModeRequested()
            }
            HeaderButton {
                objectName: "paletteButton"
                glyph: "keyboard_command_key"
                tip: "Command Palette"
                onClicked: header.commandPaletteRequested()
            }
            HeaderButton {
                objectName: "switchOrgButton"
                glyph: "swap_horiz"
                tip: "Switch Organization"
                onClicked: controller.switchOrganization()
            }
        }
    }
}
