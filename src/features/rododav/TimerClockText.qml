import QtQuick
import TalvoRododav

// A clock text with tabular figures: every digit sits in a cell of the same
// width (the widest digit's), so the text does not shift as it counts.
Row {
    id: clock
    property string text: ""
    property color color: AppColors.textPrimary
    property real pixelSize: 13
    property int weight: Font.Normal

    TextMetrics {
        id: digit
        font.family: AppTheme.fontFamily
        font.pixelSize: clock.pixelSize
        font.weight: clock.weight
        text: "0"
    }

    Repeater {
        model: clock.text.split("")
        delegate: Item {
            required property string modelData
            readonly property bool isDigit: modelData >= "0" && modelData <= "9"
            width: isDigit ? digit.advanceWidth : glyph.implicitWidth
            height: glyph.implicitHeight
            Text {
                id: glyph
                anchors.horizontalCenter: parent.horizontalCenter
                text: parent.modelData
                textFormat: Text.PlainText
                color: clock.color
                font.family: AppTheme.fontFamily
                font.pixelSize: clock.pixelSize
                font.weight: clock.weight
            }
        }
    }
}
