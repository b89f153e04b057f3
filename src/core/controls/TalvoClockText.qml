import QtQuick
import TalvoRododav

// A clock text ("12:34", "01:02:05") with fixed-width figures: every digit
// sits in a cell as wide as the widest digit, so the text does not shift as
// it counts (Qt 6.4 has no tabular figures). A separator keeps its own width
// unless `separatorShare` makes it that share of a digit's.
Row {
    id: clock
    property string text: ""
    property color color: AppColors.textPrimary
    property real pixelSize: 13
    property int weight: Font.Normal
    property real separatorShare: 0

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
            width: isDigit ? digit.advanceWidth
                 : clock.separatorShare > 0 ? digit.advanceWidth * clock.separatorShare : glyph.implicitWidth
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
