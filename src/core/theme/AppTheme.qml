pragma Singleton
import QtQuick
import TalvoRododav

// The light and the dark theme; the operating system's preference picks one
// (dark when it states none). Views read AppTheme.current.
QtObject {
    id: themes

    readonly property bool isDark: SystemColorScheme.prefersDark

    // The theme the views draw with: each role goes from one theme's colour
    // to the other's over 200 ms when the desktop's preference changes.
    readonly property QtObject current: QtObject {
        readonly property bool isDark: themes.isDark
        readonly property color primary: themes.blend("primary")
        readonly property color secondary: themes.blend("secondary")
        readonly property color textOnPrimary: themes.blend("textOnPrimary")
        readonly property color textOnSecondary: themes.blend("textOnSecondary")
        readonly property color error: themes.blend("error")
        readonly property color textOnError: themes.blend("textOnError")
        readonly property color surface: themes.blend("surface")
        readonly property color textOnSurface: themes.blend("textOnSurface")
        readonly property color background: themes.blend("background")
        readonly property color textOnBackground: themes.blend("textOnBackground")
        readonly property color scaffoldBackground: themes.blend("scaffoldBackground")
        readonly property color textMain: themes.blend("textMain")
        readonly property color textSecondary: themes.blend("textSecondary")
        readonly property color textLabelSmall: themes.blend("textLabelSmall")
        readonly property color card: themes.blend("card")
        readonly property color cardBorder: themes.blend("cardBorder")
        readonly property color divider: themes.blend("divider")
        readonly property color inputFill: themes.blend("inputFill")
        readonly property color inputBorder: themes.blend("inputBorder")
        readonly property color outlinedText: themes.blend("outlinedText")
        readonly property color outlinedBorder: themes.blend("outlinedBorder")
        readonly property color tooltip: themes.blend("tooltip")
        readonly property color tooltipBorder: themes.blend("tooltipBorder")
        readonly property color tooltipText: themes.blend("tooltipText")
        readonly property color snackBar: themes.blend("snackBar")
        readonly property color snackBarText: themes.blend("snackBarText")
        readonly property color dialog: themes.blend("dialog")
        readonly property color dialogBorder: themes.blend("dialogBorder")
        readonly property color dialogTitle: themes.blend("dialogTitle")
        readonly property color dialogContent: themes.blend("dialogContent")
        readonly property color popupMenu: themes.blend("popupMenu")
        readonly property color popupMenuBorder: themes.blend("popupMenuBorder")
        readonly property color scrollbarThumb: themes.blend("scrollbarThumb")
        readonly property color switchThumbOn: themes.blend("switchThumbOn")
        readonly property color switchThumbOff: themes.blend("switchThumbOff")
        readonly property color switchTrackOn: themes.blend("switchTrackOn")
        readonly property color switchTrackOff: themes.blend("switchTrackOff")
        readonly property color sliderActive: themes.blend("sliderActive")
        readonly property color sliderInactive: themes.blend("sliderInactive")
        readonly property color disabledFill: themes.blend("disabledFill")
        readonly property color disabledContent: themes.blend("disabledContent")
    }

    // 0 is the light theme, 1 the dark one. The theme a run starts in is
    // not blended in from the default.
    property real darkness: isDark ? 1 : 0
    Behavior on darkness {
        enabled: SystemColorScheme.ready
        NumberAnimation { duration: 200 }
    }

    function blend(role) {
        const from = lightTheme[role]
        const to = darkTheme[role]
        const t = darkness
        if (t <= 0)
            return from
        if (t >= 1)
            return to
        return Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                       from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t)
    }

    function light() { return lightTheme }
    function dark() { return darkTheme }

    // The medium shadow of cards and toasts, outermost first.
    readonly property var shadowMd: [
        { color: Qt.rgba(0, 0, 0, 0.4), offsetY: 4, blur: 16, spread: -2 },
        { color: Qt.rgba(0, 0, 0, 0.2), offsetY: 2, blur: 6, spread: 0 }
    ]

    readonly property string fontFamily: "Inter"
    readonly property string iconFontFamily: "Material Icons"

    // One role of the type scale, in the colours of `theme`.
    function textStyle(theme, role) {
        const main = theme.textMain
        const secondary = theme.textSecondary
        switch (role) {
        case "displayLarge": return { pixelSize: 32, weight: 800, letterSpacing: -0.5, lineHeight: 1.2, color: main }
        case "displayMedium": return { pixelSize: 28, weight: 700, letterSpacing: -0.5, lineHeight: 1.2, color: main }
        case "headlineLarge": return { pixelSize: 26, weight: 700, letterSpacing: -0.5, lineHeight: 1.2, color: main }
        case "headlineMedium": return { pixelSize: 24, weight: 700, letterSpacing: -0.5, lineHeight: 1.3, color: main }
        case "headlineSmall": return { pixelSize: 18, weight: 600, letterSpacing: -0.5, lineHeight: 1.3, color: main }
        case "titleLarge": return { pixelSize: 18, weight: 600, letterSpacing: -0.5, lineHeight: 1.3, color: main }
        case "titleMedium": return { pixelSize: 16, weight: 500, letterSpacing: -0.2, lineHeight: 1.0, color: main }
        case "bodyLarge": return { pixelSize: 16, weight: 400, letterSpacing: -0.2, lineHeight: 1.6, color: main }
        case "bodySmall": return { pixelSize: 12, weight: 400, letterSpacing: -0.2, lineHeight: 1.0, color: secondary }
        case "labelLarge": return { pixelSize: 14, weight: 600, letterSpacing: -0.2, lineHeight: 1.0, color: main }
        case "labelMedium": return { pixelSize: 12, weight: 500, letterSpacing: -0.2, lineHeight: 1.0, color: secondary }
        case "labelSmall": return { pixelSize: 11, weight: 600, letterSpacing: 1.0, lineHeight: 1.0, color: theme.textLabelSmall }
        // The dense screens' (timer, panels) untracked type in single line
        // height; a view sets its own size and weight.
        case "compact": return { pixelSize: 13, weight: 400, letterSpacing: 0, lineHeight: 1.0, color: main }
        default: return { pixelSize: 14, weight: 400, letterSpacing: -0.2, lineHeight: 1.6, color: main } // bodyMedium
        }
    }

    property QtObject darkTheme: QtObject {
        readonly property bool isDark: true
        readonly property color primary: AppColors.accent
        readonly property color secondary: AppColors.accent
        readonly property color textOnPrimary: "#0A0A0A"
        readonly property color textOnSecondary: "#000000"
        readonly property color error: AppColors.error
        readonly property color textOnError: "#EDEDED"
        readonly property color surface: "#111111"
        readonly property color textOnSurface: "#EDEDED"
        readonly property color background: "#121212"
        readonly property color textOnBackground: "#FFFFFF"
        readonly property color scaffoldBackground: "#0A0A0A"
        readonly property color textMain: "#EDEDED"
        readonly property color textSecondary: "#A3A3A3"
        readonly property color textLabelSmall: "#737373"
        readonly property color card: "#181818"
        readonly property color cardBorder: "#262626"
        readonly property color divider: "#262626"
        readonly property color inputFill: "#181818"
        readonly property color inputBorder: "#262626"
        readonly property color outlinedText: "#EDEDED"
        readonly property color outlinedBorder: "#262626"
        readonly property color tooltip: "#222222"
        readonly property color tooltipBorder: "#262626"
        readonly property color tooltipText: "#EDEDED"
        readonly property color snackBar: "#222222"
        readonly property color snackBarText: "#EDEDED"
        readonly property color dialog: "#111111"
        readonly property color dialogBorder: Qt.rgba(0x26 / 255, 0x26 / 255, 0x26 / 255, 0.6)
        readonly property color dialogTitle: "#EDEDED"
        readonly property color dialogContent: "#A3A3A3"
        readonly property color popupMenu: "#111111"
        readonly property color popupMenuBorder: "#262626"
        readonly property color scrollbarThumb: "#222222"
        readonly property color switchThumbOn: AppColors.accent
        readonly property color switchThumbOff: "#737373"
        readonly property color switchTrackOn: AppColors.withOpacity(AppColors.accent, 0.3)
        readonly property color switchTrackOff: "#181818"
        readonly property color sliderActive: AppColors.accent
        readonly property color sliderInactive: "#181818"
        readonly property color disabledFill: "#181818"
        readonly property color disabledContent: "#737373"
    }

    property QtObject lightTheme: QtObject {
        readonly property bool isDark: false
        readonly property color primary: AppColors.accent
        readonly property color secondary: AppColors.accent
        readonly property color textOnPrimary: "#0A0A0A"
        readonly property color textOnSecondary: "#000000"
        readonly property color error: AppColors.error
        readonly property color textOnError: "#FFFFFF"
        readonly property color surface: "#FFFFFF"
        readonly property color textOnSurface: "#111827"
        readonly property color background: "#FFFFFF"
        readonly property color textOnBackground: "#000000"
        readonly property color scaffoldBackground: "#F8F9FC"
        readonly property color textMain: "#111827"
        readonly property color textSecondary: "#6B7280"
        readonly property color textLabelSmall: "#6B7280"
        readonly property color card: "#FFFFFF"
        readonly property color cardBorder: "transparent"
        readonly property color divider: "#E5E7EB"
        readonly property color inputFill: "#FFFFFF"
        readonly property color inputBorder: "#E5E7EB"
        readonly property color outlinedText: "#111827"
        readonly property color outlinedBorder: "#E5E7EB"
        readonly property color tooltip: "#FFFFFF"
        readonly property color tooltipBorder: "#E5E7EB"
        readonly property color tooltipText: "#111827"
        readonly property color snackBar: "#FFFFFF"
        readonly property color snackBarText: "#111827"
        readonly property color dialog: "#FFFFFF"
        readonly property color dialogBorder: "transparent"
        readonly property color dialogTitle: "#111827"
        readonly property color dialogContent: "#6B7280"
        readonly property color popupMenu: "#FFFFFF"
        readonly property color popupMenuBorder: "#E5E7EB"
        readonly property color scrollbarThumb: "#C4C7CE"
        readonly property color switchThumbOn: AppColors.accent
        readonly property color switchThumbOff: "#9CA3AF"
        readonly property color switchTrackOn: AppColors.withOpacity(AppColors.accent, 0.3)
        readonly property color switchTrackOff: "#E5E7EB"
        readonly property color sliderActive: AppColors.accent
        readonly property color sliderInactive: "#E5E7EB"
        readonly property color disabledFill: "#181818"
        readonly property color disabledContent: "#737373"
    }
}
