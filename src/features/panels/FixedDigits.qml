import QtQuick
import TalvoRododav

// A clock text ("12:34", "01:02:05") laid out in fixed-width cells, one per
// character, so the figures do not shift as they change (Qt 6.4 has no
// tabular figures).
Row {
    id: digits
    property string text: ""
    property color color: AppColors.textPrimary
    property real pixelSize: 14
    property int weight: Font.DemiBold

    TextMetrics {
        id: zero
        font.family: AppTheme.fontFamily
        font.pixelSize: digits.pixelSize
        font.weight: digits.weight
        text: "0"
    }

    Repeater {
        model: digits.text.length
        Text {
            required property int index
            readonly property string character: digits.text.charAt(index)
            width: character === ":" ? zero.advanceWidth * 0.55 : zero.advanceWidth
            horizontalAlignment: Text.AlignHCenter
            text: character
            textFormat: Text.PlainText
            color: digits.color
            font.family: AppTheme.fontFamily
            font.pixelSize: digits.pixelSize
            font.weight: digits.weight
        }
    }
}
