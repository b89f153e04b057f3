import QtQuick
import QtQuick.Controls.Basic

// A dialog for the dialog host's test: shows `question`, answers through resolved().
Popup {
    id: dialog
    objectName: "testDialog"
    signal resolved(var result)
    property string question: ""
    width: 200
    height: 100
    Text { text: dialog.question }
}
