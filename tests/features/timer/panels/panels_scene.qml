import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// The panels as the timer screen stacks them, inside the shortcut layer, with
// the focus overlay over them and the window-level layer for dialogs.
Item {
    id: root
    width: 380
    height: 760

    property int paletteRequests: 0

    Rectangle {
        anchors.fill: parent
        color: AppTheme.current.scaffoldBackground
    }

    GlobalShortcuts {
        objectName: "shortcuts"
        anchors.fill: parent
        onPalette: root.paletteRequests++

        Item {
            id: screen
            objectName: "screen"
            anchors.fill: parent

            ColumnLayout {
                anchors.fill: parent
                spacing: 12

                UpdateBanner {
                    Layout.fillWidth: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 12

                    TalvoText {
                        Layout.alignment: Qt.AlignHCenter
                        role: "displayLarge"
                        text: "01:23:45"
                    }
                    PomodoroIndicator {
                        Layout.fillWidth: true
                    }
                    Basic.TextField {
                        objectName: "noteField"
                        Layout.fillWidth: true
                        placeholderText: "Notes"
                    }
                    DailyGoalBar {
                        Layout.fillWidth: true
                    }
                    WeeklyTotal {
                        Layout.fillWidth: true
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        height: 1
                        color: AppTheme.current.divider
                    }
                    BreakdownCharts {
                        Layout.fillWidth: true
                    }
                }
                Item {
                    Layout.fillHeight: true
                }
            }

            FocusModeOverlay {
                anchors.fill: parent
            }
        }
    }

    Item {
        objectName: "dialogLayer"
        anchors.fill: parent
        z: 10
    }
}
