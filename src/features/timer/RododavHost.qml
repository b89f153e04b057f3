import QtQuick
import TalvoRododav

// The page of "/": the tab strip over the three workspace views, all built
// at once and kept alive so each keeps its state; in mini mode the timer
// screen alone. The selected view lives in WindowState.viewIndex.
Item {
    id: host
    property string routePath: "" // set by the shell
    objectName: "page:" + routePath

    property QtObject theme: AppTheme.current
    readonly property bool miniMode: WindowState.miniMode
    readonly property int viewIndex: WindowState.viewIndex
    readonly property alias timerView: timerView
    readonly property alias analyticsView: analyticsView
    readonly property alias calendarView: calendarView

    implicitWidth: 380
    implicitHeight: 680

    RododavHostController {
        id: controller
        container: AppContainer
    }

    // One of the strip's two actions at its right end.
    component StripAction: TalvoIconButton {
        width: 26
        height: 26
        glyphSize: 13
        tint: AppColors.textMuted
        // Reached by Tab.
        focusPolicy: Qt.StrongFocus
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    Rectangle {
        id: strip
        objectName: "tabStrip"
        visible: !host.miniMode
        width: parent.width
        height: host.miniMode ? 0 : 36
        color: AppColors.surface

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppColors.border
        }

        Flickable {
            anchors.left: parent.left
            anchors.right: actions.left
            height: parent.height
            contentWidth: tabs.width
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: tabs
                height: parent.height
                Repeater {
                    model: [
                        { label: "Timer", icon: "timer" },
                        { label: "Analytics", icon: "bar_chart" },
                        { label: "Calendar", icon: "calendar_month" }
                    ]
                    delegate: Item {
                        id: tab
                        required property var modelData
                        required property int index
                        readonly property bool selected: host.viewIndex === index
                        objectName: "tab_" + modelData.label
                        width: tabRow.width + 24
                        height: tabs.height
                        Row {
                            id: tabRow
                            anchors.centerIn: parent
                            spacing: 6
                            TalvoIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: tab.modelData.icon
                                size: 12
                                color: tab.selected ? AppColors.accent : AppColors.textMuted
                            }
                            TalvoText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tab.modelData.label
                                font.pixelSize: 11
                                font.weight: tab.selected ? Font.DemiBold : Font.Normal
                                color: tab.selected ? AppColors.textPrimary : AppColors.textMuted
                            }
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            visible: tab.selected
                            color: AppColors.accent
                        }
                        TapHandler { onTapped: WindowState.viewIndex = tab.index }
                    }
                }
            }
        }

        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            StripAction {
                objectName: "settingsAction"
                glyph: "settings"
                tip: "Settings"
                onClicked: controller.openSettings()
            }
            StripAction {
                objectName: "switchOrgAction"
                glyph: "business"
                tip: "Switch Organization"
                onClicked: controller.switchOrganization()
            }
        }
    }

    Item {
        id: views
        anchors.top: strip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        TimerScreen {
            id: timerView
            objectName: "timerScreen"
            anchors.fill: parent
            visible: host.miniMode || host.viewIndex === 0
        }
        AnalyticsPage {
            id: analyticsView
            anchors.fill: parent
            visible: !host.miniMode && host.viewIndex === 1
        }
        MonthCalendar {
            id: calendarView
            anchors.fill: parent
            visible: !host.miniMode && host.viewIndex === 2
        }
    }
}
