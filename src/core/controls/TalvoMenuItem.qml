import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// One entry of a TalvoMenu.
Basic.MenuItem {
    id: entry
    property QtObject theme: AppTheme.current
    implicitHeight: 34
    leftPadding: 12
    rightPadding: 12

    contentItem: Text {
        text: entry.text
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        color: entry.enabled ? entry.theme.textMain : AppColors.textMuted
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
    background: Rectangle {
        radius: 8
        color: entry.highlighted ? AppColors.withOpacity(entry.theme.textMain, 0.06) : "transparent"
    }
}
