import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import TalvoRododav

// The frame of the timer screen's dialogs on the window's dialog host:
// modal, dark, rounded; resolves exactly once (undefined when dismissed by a
// tap outside or Escape).
Basic.Popup {
    id: dialog
    signal resolved(var result)
    property bool _resolved: false
    property QtObject theme: AppTheme.current

    function resolveOnce(result) {
        if (_resolved)
            return
        _resolved = true
        resolved(result)
        close()
    }

    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 20
    closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
    onClosed: resolveOnce(undefined)
    Component.onCompleted: open()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.7) }
    background: Rectangle {
        color: dialog.theme.dialog
        radius: 14
        border.width: 1
        border.color: dialog.theme.dialogBorder
    }
}
