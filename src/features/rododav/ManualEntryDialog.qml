import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// The manual-entry dialog: holds the manual entry form in its dialog form,
// 340 px wide and clipped to the rounded corners. The form resolves the
// dialog itself after a successful submit (`formResolved`); a tap outside
// closes it too.
TimerDialog {
    id: dialog
    objectName: "manualEntryDialog"
    padding: 0
    width: 340

    // The form's component; the manual entry form sets itself here when it
    // lands. Until then the dialog shows its title and a Close button.
    property Component form: null
    function formResolved(result) { resolveOnce(result) }

    background: Rectangle {
        color: "#111111"
        radius: 14
        border.width: 1
        border.color: dialog.theme.dialogBorder
    }

    contentItem: Item {
        clip: true
        implicitHeight: dialog.form ? formLoader.implicitHeight : placeholder.implicitHeight + 40
        Loader {
            id: formLoader
            width: parent.width
            sourceComponent: dialog.form
        }
        ColumnLayout {
            id: placeholder
            visible: !dialog.form
            anchors.fill: parent
            anchors.margins: 20
            spacing: 12
            TalvoText { text: "Add Time Entry"; role: "titleLarge"; theme: dialog.theme }
            Basic.Button {
                Layout.alignment: Qt.AlignRight
                text: "Close"
                flat: true
                onClicked: dialog.resolveOnce(false)
            }
        }
    }
}
