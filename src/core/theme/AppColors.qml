pragma Singleton
import QtQuick

// The palette. Most views draw with these dark colours whatever the theme.
QtObject {
    readonly property color accent: "#82DE09"
    readonly property color accentDim: Qt.rgba(accent.r, accent.g, accent.b, 0.15)
    readonly property color background: "#0A0A0A"
    readonly property color surface: "#111111"
    readonly property color surfaceRaised: "#181818"
    readonly property color surfaceOverlay: "#222222"
    readonly property color border: "#262626"
    readonly property color textPrimary: "#EDEDED"
    readonly property color textSecondary: "#A3A3A3"
    readonly property color textMuted: "#737373"
    readonly property color error: "#F85149"
    readonly property color warning: "#D29922"
    readonly property color info: "#58A6FF"

    // The same colour at `opacity` (0 to 1).
    function withOpacity(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }
}
