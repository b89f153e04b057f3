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

    // One cell per position, not per character: a model of the characters
    // themselves would rebuild every cell each second, and the deferred
    // deletion of the old ones costs a second frame.
    Repeater {
        model: clock.text.length
        delegate: Item {
            required property int index
            readonly property string character: clock.text.charAt(index)
            readonly property bool isDigit: character >= "0" && character <= "9"
            width: isDigit ? digit.advanceWidth : glyph.implicitWidth
            height: glyph.implicitHeight
            Text {
                id: glyph
                anchors.horizontalCenter: parent.horizontalCenter
                text: parent.character
                textFormat: Text.PlainText
                color: clock.color
                font.family: AppTheme.fontFamily
                font.pixelSize: clock.pixelSize
                font.weight: clock.weight
            }
        }
    }
}
