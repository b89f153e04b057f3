import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// A small icon button: a TalvoIcon `glyph` in `tint`, a tinted halo when
// hovered or pressed (and all the time while `tinted`, for a switch that is
// on), the theme's tooltip when `tip` is set. It takes no keyboard focus
// unless a page gives it a focus policy.
Basic.ToolButton {
    id: button
    property string glyph: ""
    property string tip: ""
    property color tint: AppColors.textSecondary
    property real glyphSize: 16
    property bool outlined: false
    property bool tinted: false
    property real radius: 8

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
        radius: button.radius
        color: button.down ? AppColors.withOpacity(button.tint, 0.2)
             : button.hovered || button.tinted ? AppColors.withOpacity(button.tint, 0.12) : "transparent"
        border.width: button.outlined ? 1 : 0
        border.color: AppColors.border
    }
    contentItem: TalvoIcon {
        name: button.glyph
        size: button.glyphSize
        color: button.enabled ? button.tint : AppColors.textMuted
    }
}
