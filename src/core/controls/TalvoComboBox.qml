import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// A labelled dropdown, the label small inside the box at its top, over a
// list model with roles or a plain list of maps; with `showDots` each item
// leads with a 10 px dot in its `color`. With `firstIsNone` the first item
// is the grey "none" choice (no dot).
Basic.ComboBox {
    id: box
    property string label: ""
    property bool showDots: false
    property bool firstIsNone: true
    readonly property bool noneShown: firstIsNone && currentIndex === 0
    property QtObject theme: AppTheme.current

    // One item with all its fields, from a list model or a list of maps.
    function rowAt(i) {
        if (i < 0 || i >= count || !model)
            return null
        return typeof model.get === "function" ? model.get(i) : model[i]
    }

    // The current item's dot follows its colour.
    valueRole: "color"
    implicitHeight: 48
    topPadding: 16
    leftPadding: 12
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
    Accessible.name: label

    background: Rectangle {
        radius: 8
        color: box.theme.inputFill
        border.color: box.activeFocus ? AppColors.accent : box.theme.inputBorder
        opacity: box.enabled ? 1 : 0.5
        TalvoText {
            x: 12; y: 5
            theme: box.theme
            text: box.label
            font.pixelSize: 10
            font.weight: Font.Normal
            lineHeight: 1
            color: box.theme.textSecondary
        }
    }
    // Fixed implicit sizes: an implicit width that followed the box's own
    // width would make a filling layout resize it for ever.
    contentItem: Item {
        implicitWidth: 120
        implicitHeight: 20
        Rectangle {
            id: currentDot
            visible: box.showDots && box.currentIndex >= 0 && !box.noneShown
            anchors.verticalCenter: parent.verticalCenter
            width: 10; height: 10; radius: 5
            color: box.currentValue ? box.currentValue : "transparent"
        }
        Text {
            anchors.left: currentDot.visible ? currentDot.right : parent.left
            anchors.leftMargin: currentDot.visible ? 8 : 0
            anchors.right: parent.right
            anchors.rightMargin: 28
            anchors.verticalCenter: parent.verticalCenter
            text: box.displayText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: box.font
            color: box.noneShown ? AppColors.textMuted : box.theme.textMain
        }
    }
    indicator: TalvoIcon {
        x: box.width - width - 10
        y: (box.height - height) / 2
        name: "expand_more"
        size: 18
        color: box.theme.textSecondary
    }
    delegate: Basic.ItemDelegate {
        id: item
        required property int index
        readonly property var row: box.rowAt(index)
        width: box.width
        implicitHeight: 36
        highlighted: box.highlightedIndex === index
        background: Rectangle { color: item.highlighted ? box.theme.card : box.theme.popupMenu }
        contentItem: Item {
            implicitWidth: 120
            implicitHeight: 20
            Rectangle {
                id: itemDot
                visible: box.showDots && !(box.firstIsNone && item.index === 0)
                anchors.verticalCenter: parent.verticalCenter
                width: 10; height: 10; radius: 5
                color: item.row && item.row.color ? item.row.color : "transparent"
            }
            Text {
                anchors.left: itemDot.visible ? itemDot.right : parent.left
                anchors.leftMargin: itemDot.visible ? 8 : 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: item.row ? item.row[box.textRole] : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: box.font
                color: box.firstIsNone && item.index === 0 ? AppColors.textMuted : box.theme.textMain
            }
        }
    }
    popup.background: Rectangle { color: box.theme.popupMenu; border.color: box.theme.popupMenuBorder; radius: 8 }
}
