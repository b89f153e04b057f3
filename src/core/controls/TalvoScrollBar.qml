import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The theme's scrollbar: 6 thick, radius 3, thumb 0xFF222222 in the dark
// theme (the light theme keeps a toolkit-like grey).
Basic.ScrollBar {
    id: bar
    property QtObject theme: AppTheme.current
    padding: 2

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: bar.theme.scrollbarThumb
        opacity: bar.policy === Basic.ScrollBar.AlwaysOn || bar.active ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
