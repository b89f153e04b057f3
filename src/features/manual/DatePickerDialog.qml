import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The manual form's date picker: a month at a time, only the days from
// `firstKey` to `lastKey` can be chosen. Days come and go as yyyy-MM-dd text,
// so no time zone can move them. Answers the chosen day, nothing when
// dismissed. The month has the focus first: the arrow keys move a ring
// over the days (a week up or down), Enter or Space takes the day in it.
TalvoDialog {
    id: dialog
    objectName: "datePickerDialog"
    property string chosenKey: ""
    property string firstKey: ""
    property string lastKey: ""
    property int month: Number(chosenKey.substring(5, 7)) - 1 // 0 to 11, as MonthGrid counts
    property int year: Number(chosenKey.substring(0, 4))
    property string keyedKey: chosenKey // the day the keys are on
    title: "Date"

    function key(y, m, d) {
        return y + "-" + String(m + 1).padStart(2, "0") + "-" + String(d).padStart(2, "0")
    }

    // Moves the keys' day by whole days, within the days that can be chosen;
    // counted in UTC, where every day has 24 hours.
    function moveKeyed(days) {
        const at = new Date(Date.UTC(Number(keyedKey.substring(0, 4)), Number(keyedKey.substring(5, 7)) - 1, Number(keyedKey.substring(8, 10)) + days))
        const next = key(at.getUTCFullYear(), at.getUTCMonth(), at.getUTCDate())
        if (next < firstKey || next > lastKey)
            return
        keyedKey = next
        year = at.getUTCFullYear()
        month = at.getUTCMonth()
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
                TalvoText {
                    width: 150
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    theme: dialog.theme
                    text: Qt.locale("en_US").standaloneMonthName(dialog.month) + " " + dialog.year
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0
                    lineHeight: 1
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
                delegate: TalvoText {
                    required property string shortName
                    theme: dialog.theme
                    role: "bodySmall"
                    text: shortName
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 11
                    font.letterSpacing: 0
                }
            }
            Basic.MonthGrid {
                id: grid
                objectName: "dayGrid"
                width: parent.width
                focus: true
                activeFocusOnTab: true
                Keys.onLeftPressed: dialog.moveKeyed(-1)
                Keys.onRightPressed: dialog.moveKeyed(1)
                Keys.onUpPressed: dialog.moveKeyed(-7)
                Keys.onDownPressed: dialog.moveKeyed(7)
                Keys.onReturnPressed: dialog.answer(dialog.keyedKey)
                Keys.onEnterPressed: dialog.answer(dialog.keyedKey)
                Keys.onSpacePressed: dialog.answer(dialog.keyedKey)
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
                    border.width: dayKey === dialog.keyedKey && grid.activeFocus ? 2 : 0
                    border.color: chosen ? dialog.theme.textMain : AppColors.accent
                    opacity: inMonth ? (pickable ? 1 : 0.3) : 0
                    TalvoText {
                        anchors.centerIn: parent
                        theme: dialog.theme
                        text: cell.day
                        color: cell.chosen ? dialog.theme.textOnPrimary : dialog.theme.textMain
                        font.pixelSize: 13
                        font.letterSpacing: 0
                        lineHeight: 1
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
