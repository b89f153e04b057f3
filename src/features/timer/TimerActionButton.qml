import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// A session control: icon and label, filled, outlined or tinted in `tint`;
// a small spinner replaces the icon while `busy` (only while `animate`).
Basic.Button {
    id: button
    property string glyph: ""
    property string label: ""
    property color tint: AppColors.accent
    property bool busy: false
    property bool filled: false
    property bool outlined: false
    property bool tinted: false
    property bool animate: true

    implicitHeight: 44
    hoverEnabled: true
    Accessible.name: label

    background: Rectangle {
        radius: 8
        opacity: button.enabled || button.busy ? 1 : 0.55
        color: button.filled ? (button.down ? Qt.darker(button.tint, 1.12) : button.tint)
             : button.tinted ? AppColors.withOpacity(button.tint, button.hovered ? 0.18 : 0.12)
             : button.hovered ? AppColors.withOpacity(button.tint, 0.08) : "transparent"
        border.width: button.outlined ? 1 : 0
        border.color: AppColors.withOpacity(button.tint, 0.5)
    }
    contentItem: Item {
        // As wide as its icon and label, so a button laid out at its own
        // width (the task creator's "Create") holds them.
        implicitWidth: content.implicitWidth
        implicitHeight: 24
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            Basic.BusyIndicator {
                visible: button.busy
                running: button.busy && button.animate
                width: 16; height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            TalvoIcon {
                visible: !button.busy && button.glyph !== ""
                name: button.glyph
                size: 18
                anchors.verticalCenter: parent.verticalCenter
                color: button.filled ? "#0A0A0A" : button.tint
            }
            TalvoText {
                objectName: "actionLabel"
                role: "compact"
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: button.filled ? "#0A0A0A" : button.tint
            }
        }
    }
}
