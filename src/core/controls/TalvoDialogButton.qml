import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// A dialog's action: "text" (accent text), "outlined" (neutral), "filled"
// (accent), "destructive" (a tonal button in the error red) or "danger"
// (white on the error red). Pages use it for their secondary actions too:
// `glyph` (a TalvoIcon name) leads the label; while `busy` a small spinner
// stands in its place.
Basic.Button {
    id: button
    property string label: ""
    property string kind: "text"
    property string glyph: ""
    property bool busy: false
    property QtObject theme: AppTheme.current

    readonly property color foreground: kind === "filled" ? theme.textOnPrimary
                                      : kind === "danger" ? "white"
                                      : kind === "destructive" ? AppColors.error
                                      : kind === "outlined" ? theme.outlinedText : AppColors.accent

    implicitHeight: 36
    leftPadding: kind === "text" ? 12 : 16
    rightPadding: leftPadding
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    // Enter presses a focused action as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 8
        color: button.kind === "filled" ? (button.down ? Qt.darker(AppColors.accent, 1.12) : AppColors.accent)
             : button.kind === "danger" ? (button.down ? Qt.darker(AppColors.error, 1.12) : AppColors.error)
             : button.kind === "destructive" ? AppColors.withOpacity(AppColors.error, button.hovered ? 0.24 : 0.15)
             : button.hovered ? AppColors.withOpacity(button.theme.textMain, 0.06) : "transparent"
        border.width: button.kind === "outlined" ? 1 : (button.activeFocus && button.kind !== "danger" ? 2 : 0)
        border.color: button.kind === "outlined" ? button.theme.outlinedBorder : AppColors.accent
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6

            Basic.BusyIndicator {
                visible: button.busy
                running: visible
                width: 14
                height: 14
                // The spinner in the label's colour: the toolkit's own is dark on dark.
                palette.dark: button.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            TalvoIcon {
                visible: button.glyph.length > 0 && !button.busy
                name: button.glyph
                size: 16
                color: button.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.label
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                color: button.foreground
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: button.kind === "text" ? Font.Medium : Font.DemiBold
                font.letterSpacing: button.kind === "text" ? 0.2 : 0.3
            }
        }
    }
}
