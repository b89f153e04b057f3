import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import TalvoRododav

// Laid over the whole timer screen while focus mode is on: black at 88 %,
// taking every tap, with the session's name, its elapsed time against the
// target, the share of time on task and the ways out. Escape stops focus
// mode: the overlay's key node asks for the keyboard focus when it shows,
// on every change of the session (once a second while it runs), when the
// window's focus moves or a popup goes, and on a tap; it never takes it from an open popup,
// dialog or the command palette (FocusOverlayController.mayTakeFocus).
Rectangle {
    id: overlay
    objectName: "focusModeOverlay"
    readonly property alias controller: focusMode

    visible: focusMode.active
    color: Qt.rgba(0, 0, 0, 0.88)

    FocusOverlayController {
        id: focusMode
        container: AppContainer
    }

    function claimFocus() {
        if (overlay.visible && focusMode.mayTakeFocus(keyNode, T.Overlay.overlay))
            keyNode.forceActiveFocus()
    }

    onVisibleChanged: Qt.callLater(claimFocus)
    Connections {
        target: focusMode
        function onStateChanged() { Qt.callLater(overlay.claimFocus) }
    }
    Connections {
        target: overlay.Window.window
        function onActiveFocusItemChanged() { Qt.callLater(overlay.claimFocus) }
    }
    // A dialog or popup that goes away hands the keys back at once.
    Connections {
        target: T.Overlay.overlay
        function onChildrenChanged() { Qt.callLater(overlay.claimFocus) }
    }

    Item {
        id: keyNode
        objectName: "focusModeOverlayKeys"
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Escape) {
                event.accepted = true
                focusMode.exit()
            }
        }
    }

    // Every press, release and wheel stops here.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: overlay.claimFocus()
        onWheel: (wheel) => { wheel.accepted = true }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        spacing: 12

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            TalvoIcon {
                name: "center_focus"
                size: 16
                color: focusMode.color
            }
            TalvoText {
                objectName: "focusHeadline"
                role: "compact"
                text: focusMode.headline
                color: focusMode.color
                font.pixelSize: 12
                font.weight: Font.Bold
                font.letterSpacing: 2
            }
        }
        TalvoText {
            objectName: "focusTask"
            role: "compact"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: focusMode.taskText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: AppColors.textPrimary
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        TalvoClockText {
            separatorShare: 0.55
            objectName: "focusElapsed"
            Layout.alignment: Qt.AlignHCenter
            text: focusMode.elapsedText
            color: focusMode.color
            pixelSize: 48
            weight: Font.Bold
        }
        TalvoText {
            objectName: "focusTarget"
            role: "compact"
            Layout.alignment: Qt.AlignHCenter
            text: focusMode.targetText
            color: AppColors.textSecondary
            font.pixelSize: 13
        }
        Rectangle {
            objectName: "focusOnTask"
            visible: focusMode.showOnTask
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: onTaskLabel.implicitWidth + 20
            implicitHeight: 24
            radius: 12
            color: AppColors.withOpacity(focusMode.color, 0.15)
            border.width: 1
            border.color: AppColors.withOpacity(focusMode.color, 0.4)
            TalvoText {
                id: onTaskLabel
                role: "compact"
                anchors.centerIn: parent
                text: focusMode.onTaskText
                color: focusMode.color
                font.pixelSize: 12
                font.weight: 600
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            spacing: 6
            Rectangle {
                implicitWidth: escLabel.implicitWidth + 12
                implicitHeight: 20
                radius: 4
                color: AppColors.surfaceOverlay
                border.width: 1
                border.color: AppColors.border
                TalvoText {
                    id: escLabel
                    role: "compact"
                    anchors.centerIn: parent
                    text: "Esc"
                    color: AppColors.textPrimary
                    font.pixelSize: 11
                    font.weight: 600
                }
            }
            TalvoText {
                role: "compact"
                text: "to exit focus mode"
                color: AppColors.textMuted
                font.pixelSize: 12
            }
        }
        Rectangle {
            objectName: "focusExit"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: exitRow.implicitWidth + 24
            implicitHeight: 32
            radius: 8
            color: exitArea.containsMouse ? AppColors.withOpacity(AppColors.textPrimary, 0.08) : "transparent"
            RowLayout {
                id: exitRow
                anchors.centerIn: parent
                spacing: 6
                TalvoIcon {
                    name: "exit"
                    size: 16
                    color: AppColors.textSecondary
                }
                TalvoText {
                    role: "compact"
                    text: "Exit"
                    color: AppColors.textSecondary
                    font.pixelSize: 13
                    font.weight: 600
                }
            }
            MouseArea {
                id: exitArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: focusMode.exit()
            }
        }
    }
}
