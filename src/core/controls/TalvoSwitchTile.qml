import QtQuick
import TalvoRododav

// A row of a card: a label and the theme's switch at its end. The switch
// shows what is stored: its binding comes back after each press, so a change
// the store refuses springs back.
Item {
    id: tile
    property string label
    property bool checked
    property bool available: true
    property QtObject theme: AppTheme.current
    signal toggled(bool on)

    width: parent ? parent.width : 0
    height: 44

    TalvoText {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        theme: tile.theme
        text: tile.label
        color: tile.available ? tile.theme.textMain : tile.theme.textLabelSmall
        font.pixelSize: 13
        lineHeight: 1
    }
    TalvoSwitch {
        id: toggle
        objectName: "switch-" + tile.label
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        theme: tile.theme
        trackOff: tile.theme.divider
        checked: tile.checked
        enabled: tile.available
        onToggled: {
            tile.toggled(checked)
            checked = Qt.binding(() => tile.checked)
        }
    }
}
