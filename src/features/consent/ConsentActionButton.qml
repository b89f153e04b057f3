import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The buttons of the consent dialogs: "filled" (accent), "outlined" or "text",
// with an optional leading icon that a spinner replaces while `busy`.
Basic.Button {
    id: button

    property string label: ""
    property string iconName: ""
    property string kind: "filled"
    property bool busy: false
    property bool dimmed: false
    property QtObject theme: AppTheme.current

    readonly property color foreground: !enabled ? theme.disabledContent
                                      : kind === "filled" ? theme.textOnPrimary
                                      : kind === "text" ? theme.textSecondary : theme.textMain

    implicitHeight: 44
    implicitWidth: Math.max(88, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: dimmed ? 0.5 : 1
    Accessible.name: label

    background: Rectangle {
        radius: 10
        color: button.kind === "filled"
               ? (!button.enabled ? button.theme.disabledFill
                                  : button.down ? Qt.darker(AppColors.accent, 1.12)
                                  : button.hovered ? Qt.lighter(AppColors.accent, 1.06) : AppColors.accent)
               : button.hovered && button.enabled ? AppColors.withOpacity(button.theme.textMain, 0.06) : "transparent"
        border.width: button.kind === "outlined" ? 1 : (button.activeFocus ? 2 : 0)
        border.color: button.kind === "outlined" ? button.theme.outlinedBorder : AppColors.accent
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: 24
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            ConsentSpinner {
                objectName: "buttonSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: button.busy
                color: button.foreground
            }
            TalvoIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: !button.busy && button.iconName.length > 0
                name: button.iconName
                size: 18
                color: button.foreground
            }
            TalvoText {
                objectName: "buttonLabel"
                anchors.verticalCenter: parent.verticalCenter
                role: "labelLarge"
                theme: button.theme
                text: button.label
                color: button.foreground
            }
        }
    }
}
