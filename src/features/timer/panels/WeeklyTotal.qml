import QtQuick
import QtQuick.Layouts
import TalvoRododav

// One line: "This Week: 2h 30m / 40h". While the weekly report loads or after
// it failed, an empty space of the same 24 px (the analytics page reports
// the error).
Item {
    id: line
    objectName: "weeklyTotal"
    property QtObject theme: AppTheme.current
    readonly property alias model: weekly

    implicitHeight: 24

    WeeklyTotalController {
        id: weekly
        container: AppContainer
    }

    RowLayout {
        anchors.fill: parent
        visible: weekly.ready
        spacing: 0
        TalvoIcon {
            Layout.rightMargin: 6
            name: "calendar_month"
            size: 14
            color: AppColors.textMuted
        }
        TalvoText {
            role: "bodySmall"
            theme: line.theme
            text: "This Week: "
        }
        TalvoText {
            objectName: "weeklyTotalValue"
            role: "bodySmall"
            theme: line.theme
            color: line.theme.textMain
            font.weight: Font.Bold
            text: weekly.totalText
        }
        TalvoText {
            objectName: "weeklyTotalTarget"
            Layout.fillWidth: true
            role: "bodySmall"
            theme: line.theme
            text: weekly.targetText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
