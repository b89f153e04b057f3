import QtQuick
import TalvoRododav

// The quick actions: small captioned buttons in a centred, wrapping row.
// Focus runs in QuickActionsBarController; the others are handed to the
// screen through one signal each.
Item {
    id: bar
    objectName: "quickActionsBar"

    property QtObject theme: AppTheme.current
    property bool hasActiveEntry: false
    property bool hasProject: false
    property QtObject session: null
    readonly property alias controller: controller

    readonly property real buttonWidth: 62

    signal templatesRequested()
    signal awardsRequested()
    signal addTimeRequested()
    signal saveRequested()

    QuickActionsBarController {
        id: controller
        container: AppContainer
        session: bar.session
        hasActiveEntry: bar.hasActiveEntry
        hasProject: bar.hasProject
        onTemplatesRequested: bar.templatesRequested()
        onAwardsRequested: bar.awardsRequested()
        onAddTimeRequested: bar.addTimeRequested()
        onSaveRequested: bar.saveRequested()
    }

    implicitHeight: flow.implicitHeight

    Flow {
        id: flow
        // As wide as one row of the buttons needs, at most the bar's width,
        // and centred in it (wrapped rows start at its left edge).
        readonly property real oneRow: repeater.count * bar.buttonWidth + Math.max(0, repeater.count - 1) * spacing
        width: Math.min(bar.width, oneRow)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        Repeater {
            id: repeater
            model: controller.buttons
            delegate: Rectangle {
                id: button
                required property var modelData
                objectName: "quickAction_" + modelData.key
                readonly property bool lit: modelData.highlighted
                implicitWidth: bar.buttonWidth
                implicitHeight: 44
                width: implicitWidth
                height: implicitHeight
                radius: 8
                color: lit ? AppColors.accentDim : (area.containsMouse ? AppColors.withOpacity(bar.theme.textSecondary, 0.08) : "transparent")
                border.width: 1
                border.color: lit ? AppColors.withOpacity(AppColors.accent, 0.5) : bar.theme.divider

                Column {
                    anchors.centerIn: parent
                    spacing: 3
                    TalvoIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: button.modelData.icon
                        size: 15
                        color: button.lit ? AppColors.accent : bar.theme.textSecondary
                    }
                    TalvoText {
                        id: caption
                        role: "compact"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: button.modelData.caption
                        color: button.lit ? AppColors.accent : bar.theme.textSecondary
                        font.pixelSize: 9
                        font.weight: button.lit ? Font.Bold : Font.Medium
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: controller.activate(button.modelData.key)
                }
                TalvoToolTip {
                    visible: area.containsMouse
                    text: button.modelData.tooltip
                    delay: 500
                }
            }
        }
    }
}
