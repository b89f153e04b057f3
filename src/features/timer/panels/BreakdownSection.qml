import QtQuick
import QtQuick.Layouts
import TalvoRododav

// One collapsible breakdown: a header row (icon, title, chevron) that toggles
// it, and up to eight rows of name, bar and duration. With no rows it shows
// nothing at all. Opening and closing cross-fade over 200 ms while the
// window can be seen.
ColumnLayout {
    id: section
    property string title: ""
    property string icon: ""
    property var rows: []
    property bool expanded: false
    property QtObject theme: AppTheme.current
    readonly property bool live: Window.window !== null && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
    signal toggled()

    visible: rows.length > 0
    spacing: 6

    Item {
        objectName: section.objectName + "Header"
        Layout.fillWidth: true
        implicitHeight: 28
        RowLayout {
            anchors.fill: parent
            spacing: 6
            TalvoIcon {
                name: section.icon
                size: 14
                color: AppColors.textMuted
            }
            TalvoText {
                Layout.fillWidth: true
                role: "labelMedium"
                theme: section.theme
                text: section.title
            }
            TalvoIcon {
                name: section.expanded ? "expand_less" : "expand_more"
                size: 16
                color: AppColors.textMuted
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: section.toggled()
        }
    }

    Item {
        objectName: section.objectName + "Body"
        Layout.fillWidth: true
        Layout.preferredHeight: section.expanded ? rowsColumn.implicitHeight : 0
        clip: true
        opacity: section.expanded ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: section.live
            NumberAnimation { duration: 200 }
        }

        Column {
            id: rowsColumn
            width: parent.width
            spacing: 6
            Repeater {
                model: section.rows
                RowLayout {
                    required property var modelData
                    required property int index
                    objectName: section.objectName + "Row-" + index
                    width: rowsColumn.width
                    spacing: 8
                    // A long name wraps onto a second line rather than losing its end.
                    TalvoText {
                        objectName: "breakdownName"
                        role: "compact"
                        Layout.preferredWidth: 96
                        text: modelData.name
                        wrapMode: Text.Wrap
                        color: section.theme.textSecondary
                        font.pixelSize: 12
                    }
                    BarMeter {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 8
                        value: modelData.fill
                        color: modelData.color
                        trackColor: section.theme.divider
                    }
                    TalvoText {
                        role: "compact"
                        Layout.preferredWidth: 48
                        horizontalAlignment: Text.AlignRight
                        text: modelData.duration
                        color: section.theme.textMain
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
