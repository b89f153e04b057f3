import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The manual form's time picker, preset to one field's time. Answers
// {hour, minute} for OK (or Enter), nothing for Cancel or when dismissed.
// The hour wheel has the focus first; Tab moves to the minutes and the
// buttons; the arrow keys and the mouse wheel turn the wheel under them.
TalvoDialog {
    id: dialog
    objectName: "timePickerDialog"
    property int hour: 0
    property int minute: 0
    title: "Time"
    width: 260

    function confirm() {
        answer({ hour: hours.currentIndex, minute: minutes.currentIndex })
    }

    // One notch of the mouse wheel turns a wheel by one number.
    component WheelTurner: MouseArea {
        required property Basic.Tumbler wheelOf
        property int _delta: 0
        anchors.fill: parent
        z: 1 // above the wheel's own view, which swallows the wheel
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            _delta += wheel.angleDelta.y
            const count = wheelOf.count
            while (Math.abs(_delta) >= 120 && count > 0) {
                const step = _delta > 0 ? -1 : 1
                wheelOf.currentIndex = (wheelOf.currentIndex + step + count) % count
                _delta -= _delta > 0 ? 120 : -120
            }
            wheelOf.forceActiveFocus(Qt.MouseFocusReason)
        }
    }

    // One number of a wheel; the one in the middle is the choice.
    Component {
        id: digit
        TalvoText {
            required property int index
            readonly property real displacement: Basic.Tumbler.displacement
            theme: dialog.theme
            lineHeight: 1
            font.letterSpacing: 0
            text: String(index).padStart(2, "0")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: 1.0 - Math.abs(displacement) / 2
            color: Math.abs(displacement) < 0.5 ? AppColors.accent : dialog.theme.textMain
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }

    // The focused wheel shows an accent frame.
    component WheelFrame: Rectangle {
        required property Basic.Tumbler wheel
        radius: 8
        color: "transparent"
        border.width: wheel.activeFocus ? 2 : 0
        border.color: AppColors.accent
    }

    body: [
        Row {
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            spacing: 8
            Keys.onReturnPressed: dialog.confirm()
            Keys.onEnterPressed: dialog.confirm()
            Basic.Tumbler {
                id: hours
                objectName: "hourWheel"
                width: 60; height: 120; visibleItemCount: 3
                model: 24; currentIndex: dialog.hour; delegate: digit
                focus: true
                activeFocusOnTab: true
                background: WheelFrame { wheel: hours }
                WheelTurner { wheelOf: hours }
            }
            TalvoText {
                anchors.verticalCenter: parent.verticalCenter
                theme: dialog.theme
                text: ":"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                lineHeight: 1
            }
            Basic.Tumbler {
                id: minutes
                objectName: "minuteWheel"
                width: 60; height: 120; visibleItemCount: 3
                model: 60; currentIndex: dialog.minute; delegate: digit
                activeFocusOnTab: true
                background: WheelFrame { wheel: minutes }
                WheelTurner { wheelOf: minutes }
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
            onClicked: dialog.confirm()
        }
    ]
}
