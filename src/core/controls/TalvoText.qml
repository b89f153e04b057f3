import QtQuick
import TalvoRododav

// Text in one role of the theme's type scale. Plain text always: what it
// shows may come from a server.
Text {
    property string role: "bodyMedium"
    property QtObject theme: AppTheme.current
    readonly property var textStyle: AppTheme.textStyle(theme, role)

    textFormat: Text.PlainText
    color: textStyle.color
    font.family: AppTheme.fontFamily
    font.pixelSize: textStyle.pixelSize
    font.weight: textStyle.weight
    font.letterSpacing: textStyle.letterSpacing
    lineHeight: textStyle.lineHeight
    lineHeightMode: Text.ProportionalHeight
}
