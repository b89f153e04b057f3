import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The manual form's time picker, preset to one field's time. Answers
// {hour, minute} for OK, nothing for Cancel or when dismissed.
TalvoDialog {
    id: dialog
    objectName: "timePickerDialog"
    property int hour: 0
    property int minute: 0
    title: "Time"
    width: 260

    // One number of a wheel; the one in the middle is the choice.
    Component {
        id: digit
        Text {
            required property int index
            readonly property real displacement: Basic.Tumbler.displacement
            text: String(index).padStart(2, "0")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: 1.0 - Math.abs(displacement) / 2
            color: Math.abs(displacement) < 0.5 ? AppColors.accent : dialog.theme.textMain
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }

    body: [
        Row {
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            spacing: 8
            Basic.Tumbler {
                id: hours
                objectName: "hourWheel"
                width: 60; height: 120; visibleItemCount: 3
                model: 24; currentIndex: dialog.hour; delegate: digit
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: ":"
                color: dialog.theme.textMain
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Basic.Tumbler {
                id: minutes
                objectName: "minuteWheel"
                width: 60; height: 120; visibleItemCount: 3
                model: 60; currentIndex: dialog.minute; delegate: digit
            }
        }
    ]
    actions: [
        TalvoDialogButton { objectName: "dialogCancel"; label: "Cancel"; theme: dialog.theme; onClicked: dialog.answer(undefined) },
        TalvoDialogButton {
            objectName: "dialogConfirm"
            label: "OK"
            kind: "filled"
            theme: dialog.theme
            onClicked: dialog.answer({ hour: hours.currentIndex, minute: minutes.currentIndex })
        }
    ]
}
