import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import TalvoRododav

// Asked when the person is back after an idle period while the session is
// paused. Answers "exclude", "include" or "discard" once through `resolved`;
// neither a press outside nor Escape closes it. The texts come from C++.
Basic.Popup {
    id: dialog

    signal resolved(var result)

    property string idleLine: ""
    property QtObject theme: AppTheme.current
    property bool _answered: false

    function answer(value) {
        if (_answered)
            return
        _answered = true
        close()
        resolved(value)
    }

    objectName: "idleResumeDialog"
    modal: true
    dim: true
    closePolicy: T.Popup.NoAutoClose
    width: 320
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 20
    onClosed: if (!_answered) { _answered = true; resolved(null) }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.7) }

    background: Rectangle {
        radius: 16
        color: dialog.theme.dialog
        border.width: 1
        border.color: dialog.theme.dialogBorder
    }

    contentItem: Column {
        spacing: 0

        Row {
            spacing: 10
            TalvoIcon {
                objectName: "idleIcon"
                anchors.verticalCenter: parent.verticalCenter
                name: "schedule"
                size: 22
                color: AppColors.warning
            }
            TalvoText {
                objectName: "idleTitle"
                role: "compact"
                anchors.verticalCenter: parent.verticalCenter
                text: "You were idle"
                color: dialog.theme.dialogTitle
                font.pixelSize: 16
                font.weight: Font.DemiBold
                font.letterSpacing: -0.3
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Item { width: 1; height: 14 }
        TalvoText {
            objectName: "idleLength"
            role: "compact"
            width: parent.width
            text: dialog.idleLine
            wrapMode: Text.Wrap
            color: dialog.theme.dialogTitle
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        Item { width: 1; height: 6 }
        TalvoText {
            objectName: "idleQuestion"
            role: "compact"
            width: parent.width
            text: "What would you like to do with the idle time?"
            wrapMode: Text.Wrap
            color: dialog.theme.dialogContent
            font.pixelSize: 13
            lineHeight: 1.4
            lineHeightMode: Text.ProportionalHeight
        }
        Item { width: 1; height: 18 }
        Column {
            width: parent.width
            spacing: 8
            TalvoDialogButton {
                objectName: "excludeAndResume"
                width: parent.width
                implicitHeight: 38
                kind: "filled"
                label: "Exclude & resume"
                onClicked: dialog.answer("exclude")
            }
            TalvoDialogButton {
                objectName: "includeIdleTime"
                width: parent.width
                implicitHeight: 38
                kind: "outlined"
                label: "Include idle time"
                onClicked: dialog.answer("include")
            }
            TalvoDialogButton {
                objectName: "discardIdleTime"
                width: parent.width
                implicitHeight: 38
                kind: "text"
                label: "Discard idle time"
                onClicked: dialog.answer("discard")
            }
        }
    }
}
