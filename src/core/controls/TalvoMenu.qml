import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The theme's popup menu: radius 12; dark 0xFF111111 with a 0xFF262626
// border, light white. Items are TalvoMenuItem.
Basic.Menu {
    id: menu
    property QtObject theme: AppTheme.current
    padding: 6

    background: Rectangle {
        implicitWidth: 180
        radius: 12
        color: menu.theme.popupMenu
        border.width: 1
        border.color: menu.theme.popupMenuBorder
    }
}
