import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import TalvoRododav

// The manual-entry dialog: the manual entry form in its dialog form, 340 px
// wide on a dark rounded ground and clipped to its corners. The form closes
// the dialog after a successful submit; a tap outside or Escape closes it
// too. Resolves once: true after a submit, nothing otherwise.
Basic.Popup {
    id: dialog
    objectName: "manualEntryDialog"
    signal resolved(var result)
    property bool _answered: false

    function answer(value) {
        if (_answered)
            return
        _answered = true
        resolved(value)
        close()
    }

    modal: true
    dim: true
    padding: 0
    width: 340
    height: parent ? Math.min(form.implicitHeight, parent.height - 32) : form.implicitHeight
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
    onClosed: if (!_answered) { _answered = true; resolved(undefined) }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    background: Rectangle {
        color: "#111111"
        radius: 16
        border.width: 1
        border.color: AppColors.border
    }

    contentItem: Item {
        clip: true
        Basic.ScrollView {
            anchors.fill: parent
            anchors.margins: 1
            contentWidth: availableWidth
            focus: true
            ManualEntryPage {
                id: form
                focus: true
                width: parent ? parent.width : 340
                isDialog: true
                background: null
                onCloseRequested: dialog.answer(true)
            }
        }
    }
}
