import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// The whole timer screen in mini mode: status dot and clock, the project,
// round session buttons and "Exit Mini Mode".
Rectangle {
    id: mini
    objectName: "miniMode"
    property var controller
    readonly property var controls: controller.controls
    color: AppColors.background

    component MiniButton: Basic.RoundButton {
        id: round
        property color tint: AppColors.accent
        property string glyph: "play"
        property bool large: false
        implicitWidth: large ? 52 : 40
        implicitHeight: implicitWidth
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        Accessible.name: glyph
        background: Item {
            Rectangle {
                visible: round.large
                anchors.centerIn: parent
                width: parent.width + 12; height: width; radius: width / 2
                color: AppColors.withOpacity(round.tint, 0.1)
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: AppColors.withOpacity(round.tint, round.hovered ? 0.25 : 0.15)
                border.color: AppColors.withOpacity(round.tint, 0.6)
                border.width: round.large ? 2 : 1
            }
        }
        contentItem: TalvoIcon { name: round.glyph; size: round.large ? 28 : 20; color: round.tint }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Item {
                implicitWidth: 7; implicitHeight: 7
                Rectangle {
                    visible: mini.controls.clockGlow
                    anchors.centerIn: parent
                    width: 15; height: 15; radius: 7.5
                    color: AppColors.withOpacity(AppColors.accent, 0.25)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 3.5
                    color: mini.controls.footerStateColor
                }
            }
            TalvoClockText {
                objectName: "miniClock"
                text: mini.controller.clockText
                pixelSize: 28
                weight: Font.Bold
                color: mini.controls.miniClockColor
                opacity: mini.controls.showPunchIn ? 0.7 : 1
            }
        }
        TalvoText {
            visible: text.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 300
            text: mini.controller.miniProjectName
            role: "bodySmall"
            color: AppColors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 14
            MiniButton {
                objectName: "miniPause"
                visible: mini.controls.showSessionButtons && !mini.controller.isOnBreak
                tint: AppColors.warning; glyph: "pause"
                onClicked: mini.controller.toggleBreak()
            }
            MiniButton {
                objectName: "miniResume"
                visible: mini.controls.showSessionButtons && mini.controller.isOnBreak
                tint: AppColors.accent; glyph: "play"
                onClicked: mini.controller.toggleBreak()
            }
            MiniButton {
                objectName: "miniStop"
                visible: mini.controls.showSessionButtons
                tint: AppColors.error; glyph: "stop"
                onClicked: mini.controller.punchOut()
            }
            MiniButton {
                objectName: "miniStart"
                visible: mini.controls.showPunchIn
                large: true
                tint: AppColors.accent; glyph: "play"
                onClicked: mini.controller.punchIn()
            }
        }
        Basic.Button {
            objectName: "exitMiniMode"
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: 26
            flat: true
            hoverEnabled: true
            background: Rectangle { radius: 6; color: parent.hovered ? AppColors.surfaceRaised : "transparent" }
            leftPadding: 10; rightPadding: 10
            contentItem: Row {
                spacing: 4
                TalvoIcon { name: "fullscreen"; size: 13; color: AppColors.textMuted; anchors.verticalCenter: parent.verticalCenter }
                TalvoText { text: "Exit Mini Mode"; role: "bodySmall"; color: AppColors.textMuted; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: mini.controller.toggleMiniMode()
        }
    }
}
