import QtQuick
import TalvoRododav

// A Material Icons glyph by name, for the history and settings pages.
Text {
    property string name: ""
    property real size: 16
    readonly property var glyphs: ({
        "folder": "\ue2c7", "calendar": "\ue935", "clock": "\ue8b5", "notes": "\ue26c", "add": "\ue145",
        "alert": "\ue001", "refresh": "\ue5d5", "edit": "\ue3c9", "delete": "\ue872", "back": "\ue5c4",
        "logout": "\ue9ba", "inbox": "\ue156", "expand": "\ue5cf"
    })
    text: glyphs[name] !== undefined ? glyphs[name] : ""
    textFormat: Text.PlainText
    font.family: AppTheme.iconFontFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
