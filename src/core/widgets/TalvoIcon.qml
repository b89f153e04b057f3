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
        "close": "\ue5cd",
        "remove": "\ue15b",        // the minimise dash
        "business": "\ue0af",      // building
        "chevron_right": "\ue5cc",
        "refresh": "\ue5d5",
        "shield": "\ue8e8",        // verified_user
        "search": "\ue8b6",
        "timer": "\ue425",
        "minimize": "\ue931",
        "bar_chart": "\ue26b",
        "calendar_month": "\uebcc",
        "settings": "\ue8b8"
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
