import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The manual form's date picker: a month at a time, only the days from
// `firstKey` to `lastKey` can be chosen. Days come and go as yyyy-MM-dd text,
// so no time zone can move them. Answers the chosen day, nothing when
// dismissed.
TalvoDialog {
    id: dialog
    objectName: "datePickerDialog"
    property string chosenKey: ""
    property string firstKey: ""
    property string lastKey: ""
    property int month: Number(chosenKey.substring(5, 7)) - 1 // 0 to 11, as MonthGrid counts
    property int year: Number(chosenKey.substring(0, 4))
    title: "Date"

    function key(y, m, d) {
        return y + "-" + String(m + 1).padStart(2, "0") + "-" + String(d).padStart(2, "0")
    }

    body: [
        Column {
            width: parent ? parent.width : 300
            spacing: 6
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                TalvoDialogButton {
                    objectName: "previousMonth"
                    label: "‹"
                    theme: dialog.theme
                    onClicked: { if (dialog.month === 0) { dialog.month = 11; dialog.year-- } else dialog.month-- }
                }
                Text {
                    width: 150
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: Qt.locale("en_US").standaloneMonthName(dialog.month) + " " + dialog.year
                    textFormat: Text.PlainText
                    color: dialog.theme.textMain
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                TalvoDialogButton {
                    objectName: "nextMonth"
                    label: "›"
                    theme: dialog.theme
                    onClicked: { if (dialog.month === 11) { dialog.month = 0; dialog.year++ } else dialog.month++ }
                }
            }
            Basic.DayOfWeekRow {
                width: parent.width
                locale: Qt.locale("en_US")
                delegate: Text {
                    required property string shortName
                    text: shortName
                    horizontalAlignment: Text.AlignHCenter
                    color: dialog.theme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                }
            }
            Basic.MonthGrid {
                id: grid
                width: parent.width
                month: dialog.month
                year: dialog.year
                locale: Qt.locale("en_US")
                delegate: Rectangle {
                    id: cell
                    required property int day
                    required property int month
                    required property int year
                    readonly property string dayKey: dialog.key(year, month, day)
                    readonly property bool inMonth: month === grid.month
                    readonly property bool pickable: inMonth && dayKey >= dialog.firstKey && dayKey <= dialog.lastKey
                    readonly property bool chosen: dayKey === dialog.chosenKey
                    objectName: pickable ? "day:" + dayKey : ""
                    implicitWidth: 36
                    implicitHeight: 30
                    radius: 15
                    color: chosen ? AppColors.accent : "transparent"
                    opacity: inMonth ? (pickable ? 1 : 0.3) : 0
                    Text {
                        anchors.centerIn: parent
                        text: cell.day
                        color: cell.chosen ? dialog.theme.textOnPrimary : dialog.theme.textMain
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: cell.pickable
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dialog.answer(cell.dayKey)
                    }
                }
            }
        }
    ]
    actions: [
        TalvoDialogButton { objectName: "dialogCancel"; label: "Cancel"; theme: dialog.theme; onClicked: dialog.answer(undefined) }
    ]
}
