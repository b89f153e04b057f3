import QtQuick
import TalvoRododav

// The four panels stacked as the timer screen and the analytics page show
// them, with the inputs the screen would give, and the layer the dialog
// host puts its dialogs on.
Rectangle {
    id: root
    width: 380
    height: 820
    color: AppTheme.current.scaffoldBackground

    property bool isTracking: false
    property bool isOnBreak: false
    property int activityPercent: 0
    property bool hasProject: false
    property int miniModeRequests: 0
    property int paletteRequests: 0
    property var triggeredKeys: []

    Column {
        width: parent.width
        spacing: 0

        OrphanedEntryBanner {
            objectName: "banner"
            width: parent.width
            hasActiveEntry: root.isTracking
        }
        HeaderSection {
            objectName: "header"
            width: parent.width
            isTracking: root.isTracking
            isOnBreak: root.isOnBreak
            activityPercent: root.activityPercent
            onMiniModeRequested: root.miniModeRequests++
            onCommandPaletteRequested: root.paletteRequests++
        }
        Item { width: 1; height: 12 }
        QuickActionsBar {
            objectName: "quickActions"
            width: parent.width - 32
            x: 16
            hasActiveEntry: root.isTracking
            hasProject: root.hasProject
            onTemplatesRequested: root.triggeredKeys = root.triggeredKeys.concat(["templates"])
            onAwardsRequested: root.triggeredKeys = root.triggeredKeys.concat(["awards"])
            onAddTimeRequested: root.triggeredKeys = root.triggeredKeys.concat(["addTime"])
            onSaveRequested: root.triggeredKeys = root.triggeredKeys.concat(["save"])
        }
        Item { width: 1; height: 16 }
        GamificationCard {
            objectName: "card"
            width: parent.width - 32
            x: 16
        }
    }

    Item {
        objectName: "dialogLayer"
        anchors.fill: parent
    }
}
