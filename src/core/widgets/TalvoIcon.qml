import QtQuick
import TalvoRododav

// An outline glyph of the bundled icon font, by name.
Text {
    id: icon
    property string name: ""
    property real size: 16

    readonly property var glyphs: ({
        "error": "\ue001",          // error_outline
        "visibility": "\ue8f4",
        "visibility_off": "\ue8f5",
        "check_circle": "\ue92d",   // check_circle_outline
        "warning": "\uf083",        // warning_amber
        "info": "\ue88f",           // info_outline
        "close": "\ue5cd"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : ""
    textFormat: Text.PlainText
    font.family: AppTheme.iconFontFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
