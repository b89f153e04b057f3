import QtQuick
import TalvoRododav

// The theme's card: no elevation, radius 8; dark: 0xFF181818 with a
// 0xFF262626 border, light: white. Its children stack as rows from the top
// (`padding` around them); the card is as high as they are.
Rectangle {
    property QtObject theme: AppTheme.current
    default property alias rows: rowColumn.data
    property alias padding: rowColumn.padding
    property alias spacing: rowColumn.spacing

    implicitHeight: rowColumn.implicitHeight
    radius: 8
    color: theme.card
    border.width: theme.isDark ? 1 : 0
    border.color: theme.cardBorder

    Column {
        id: rowColumn
        width: parent.width
    }
}
