import QtQuick
import TalvoRododav

// The theme's divider: 1 thick with 1 of space, full width of its parent.
Item {
    property QtObject theme: AppTheme.current
    implicitWidth: parent ? parent.width : 0
    implicitHeight: 1

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: parent.theme.divider
    }
}
