import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import TalvoRododav

// The theme's dialog: radius 16, title 16 / 600 / -0.3, content 13 with line
// height 1.5, the actions at the bottom right. Made for the dialog host: it
// answers once through `resolved` (answer(value)), and a dialog closed
// without an answer (a press outside, Escape) resolves with nothing.
Basic.Popup {
    id: dialog

    signal resolved(var result)

    property string title: ""
    property string text: ""
    property QtObject theme: AppTheme.current
    property alias actions: actionRow.data
    property alias body: bodyColumn.data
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
    closePolicy: Basic.Popup.CloseOnPressOutside | Basic.Popup.CloseOnEscape
    onClosed: if (!_answered) { _answered = true; resolved(undefined) }

    width: parent ? Math.min(340, parent.width - 32) : 340
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 20

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    background: Rectangle {
        radius: 16
        color: dialog.theme.dialog
        border.width: 1
        border.color: dialog.theme.dialogBorder
    }

    contentItem: Column {
        spacing: 8

        Text {
            objectName: "dialogTitle"
            width: parent.width
            visible: text.length > 0
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.theme.dialogTitle
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            font.letterSpacing: -0.3
        }
        Text {
            objectName: "dialogText"
            width: parent.width
            visible: text.length > 0
            text: dialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.theme.dialogContent
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.5
            lineHeightMode: Text.ProportionalHeight
        }
        Column {
            id: bodyColumn
            width: parent.width
            visible: children.length > 0
            spacing: 12
        }
        Item { width: 1; height: 8 }
        // The actions side by side at the right while they fit; stacked at
        // the full width when they do not (three long labels in 340 px).
        Grid {
            id: actionRow
            objectName: "dialogActions"
            readonly property var shownActions: {
                const shown = []
                for (let i = 0; i < children.length; ++i) {
                    if (children[i].visible)
                        shown.push(children[i])
                }
                return shown
            }
            readonly property real rowWidth: {
                let total = 0
                for (const action of shownActions)
                    total += action.implicitWidth
                return total + Math.max(0, shownActions.length - 1) * columnSpacing
            }
            readonly property bool stacked: rowWidth > parent.width
            anchors.right: parent.right
            width: stacked ? parent.width : rowWidth
            columns: stacked ? 1 : Math.max(1, shownActions.length)
            columnSpacing: 4
            rowSpacing: 6
            onStackedChanged: fitActions()
            onShownActionsChanged: fitActions()
            function fitActions() {
                for (const action of shownActions)
                    action.width = stacked ? Qt.binding(() => actionRow.width) : Qt.binding(() => action.implicitWidth)
            }
        }
    }
}
