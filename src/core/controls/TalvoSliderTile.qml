import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// A row of a card: a label, the value with its unit, and the theme's slider
// below, snapping to `divisions` steps. `moved` gives each step the person
// makes; `value` shows what is stored.
Item {
    id: tile
    property string label
    property real value
    property real from
    property real to
    property int divisions: to - from
    property string unit
    property bool locked: false
    property QtObject theme: AppTheme.current
    signal moved(real value)

    width: parent ? parent.width : 0
    height: 62

    TalvoText {
        x: 14
        y: 10
        theme: tile.theme
        text: tile.label
        font.pixelSize: 13
        lineHeight: 1
    }
    TalvoText {
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 10
        theme: tile.theme
        text: Math.round(tile.value) + tile.unit
        color: AppColors.accent
        font.pixelSize: 13
        font.weight: Font.DemiBold
        lineHeight: 1
    }
    TalvoSlider {
        objectName: "slider"
        x: 6
        y: 28
        width: parent.width - 12
        theme: tile.theme
        trackInactive: tile.theme.divider
        from: tile.from
        to: tile.to
        stepSize: (tile.to - tile.from) / tile.divisions
        snapMode: Basic.Slider.SnapAlways
        value: tile.value
        enabled: !tile.locked
        onMoved: tile.moved(value)
    }
}
