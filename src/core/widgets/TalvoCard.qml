import QtQuick
import TalvoRododav

// The theme's card: no elevation, radius 8; dark: 0xFF181818 with a
// 0xFF262626 border, light: white.
Rectangle {
    property QtObject theme: AppTheme.current
    radius: 8
    color: theme.card
    border.width: theme.isDark ? 1 : 0
    border.color: theme.cardBorder
}
