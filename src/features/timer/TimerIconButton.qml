import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// A small icon button of the timer screen with the theme's tooltip.
Basic.ToolButton {
    id: button
    property string glyph: ""
    property string tip: ""
    property color tint: AppColors.textSecondary
    property real glyphSize: 16
    property bool outlined: false

    implicitWidth: 28
    implicitHeight: 28
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: tip

    TalvoToolTip {
        visible: button.hovered && button.tip.length > 0
        text: button.tip
        delay: 500
    }

    background: Rectangle {
        radius: 8
        color: button.down ? AppColors.withOpacity(button.tint, 0.2)
             : button.hovered ? AppColors.withOpacity(button.tint, 0.12) : "transparent"
        border.width: button.outlined ? 1 : 0
        border.color: AppColors.border
    }
    contentItem: TalvoIcon {
        name: button.glyph
        size: button.glyphSize
        color: button.enabled ? button.tint : AppColors.textMuted
    }
}
