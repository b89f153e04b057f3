import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// A small icon button of the timer screen with a tooltip.
Basic.ToolButton {
    id: button
    property string glyph: ""
    property string tip: ""
    property color tint: AppColors.textSecondary
    property real glyphSize: 16
    property bool outlined: false
    property QtObject theme: AppTheme.current

    implicitWidth: 28
    implicitHeight: 28
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: tip
    Basic.ToolTip.visible: hovered && tip.length > 0
    Basic.ToolTip.text: tip
    Basic.ToolTip.delay: 500

    background: Rectangle {
        radius: 8
        color: button.hovered ? AppColors.withOpacity(button.tint, 0.12) : "transparent"
        border.width: button.outlined ? 1 : 0
        border.color: button.theme.cardBorder
    }
    contentItem: TalvoIcon {
        name: button.glyph
        size: button.glyphSize
        color: button.enabled ? button.tint : AppColors.textMuted
    }
}
