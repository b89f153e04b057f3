import QtQuick
import QtQuick.Layouts
import TalvoRododav

// Today's tracked time (today's summary, as the timer screen counts it)
// against the daily goal: the caption, "6.5h / 8h", a 4 px bar and the
// percentage. Figures and colours come from DailyGoalController. While
// today's entries load or could not be read the caption stands alone: no
// figure, an empty bar.
Rectangle {
    id: card
    objectName: "dailyGoalBar"
    property QtObject theme: AppTheme.current
    readonly property alias model: goal

    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: theme.card
    border.width: 1
    border.color: goal.borderColor

    DailyGoalController {
        id: goal
        container: AppContainer
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            TalvoText {
                Layout.fillWidth: true
                role: "labelMedium"
                theme: card.theme
                text: "Today's Progress"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TalvoText {
                objectName: "dailyGoalHours"
                visible: goal.ready
                role: "labelLarge"
                text: goal.hoursText
                color: goal.figureColor
            }
            TalvoText {
                objectName: "dailyGoalTarget"
                visible: goal.ready
                role: "labelMedium"
                text: goal.goalText
                color: AppColors.textMuted
            }
        }
        BarMeter {
            objectName: "dailyGoalFill"
            Layout.fillWidth: true
            Layout.preferredHeight: 4
            value: goal.ready ? goal.fill : 0
            color: goal.barColor
            trackColor: card.theme.divider
        }
        TalvoText {
            objectName: "dailyGoalPercent"
            Layout.alignment: Qt.AlignRight
            role: "labelSmall"
            font.letterSpacing: 0
            opacity: goal.ready ? 1 : 0 // keeps its line, so the card does not jump
            text: goal.percentText
            color: goal.figureColor
        }
    }
}
