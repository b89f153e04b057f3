import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import TalvoRododav

// A yes/no question. Resolves once: true for the confirm button, false for
// Cancel, nothing when dismissed otherwise.
Popup {
    id: dialog
    signal resolved(var result)
    property string title: ""
    property string message: ""
    property string confirmLabel: "OK"
    property bool destructive: false
    property bool _resolved: false
    default property alias extra: extraHolder.data

    function answer(result) {
        if (_resolved)
            return
        _resolved = true
        resolved(result)
        close()
    }
    onOpened: _resolved = false
    onClosed: if (!_resolved) { _resolved = true; resolved(undefined) }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(320, (parent ? parent.width : 320) - 32)
    modal: true
    padding: 20
    background: Rectangle { color: AppColors.surfaceRaised; radius: 10; border.color: AppColors.border }

    contentItem: Column {
        spacing: 12
        Text {
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            color: AppColors.textPrimary
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
            font.pixelSize: 13
        }
        Item { id: extraHolder; width: parent.width; implicitHeight: childrenRect.height; height: implicitHeight }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: "dialogCancel"
                text: "Cancel"
                flat: true
                palette.buttonText: AppColors.textSecondary
                onClicked: dialog.answer(false)
            }
            Button {
                objectName: "dialogConfirm"
                text: dialog.confirmLabel
                palette.buttonText: dialog.destructive ? "white" : AppColors.background
                background: Rectangle { radius: 6; color: dialog.destructive ? AppColors.error : AppColors.accent }
                onClicked: dialog.answer(true)
            }
        }
    }
}
