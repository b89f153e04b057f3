import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The theme's tooltip: radius 6, text 12; dark 0xFF222222 with a 0xFF262626
// border, light white with a 0xFFE5E7EB border.
Basic.ToolTip {
    id: tip
    property QtObject theme: AppTheme.current
    padding: 8
    topPadding: 6
    bottomPadding: 6

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: tip.theme.tooltipText
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
    background: Rectangle {
        radius: 6
        color: tip.theme.tooltip
        border.width: 1
        border.color: tip.theme.tooltipBorder
    }
}
