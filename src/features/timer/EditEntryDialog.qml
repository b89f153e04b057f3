import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// "Edit Entry": a project and a description. Resolves with
// {saved: true, projectId, description} on Save, false on Cancel, nothing
// when dismissed.
TalvoDialog {
    id: dialog
    objectName: "editEntryDialog"
    title: "Edit Entry"
    property var projects: []
    property string projectId: ""
    property string description: ""

    function indexOfProject() {
        for (let i = 0; i < projects.length; ++i)
            if (projects[i].id === projectId)
                return i
        return -1
    }

    body: [
        TimerComboBox {
            objectName: "editProject"
            width: parent ? parent.width : 0
            label: "Project"
            theme: dialog.theme
            model: dialog.projects
            textRole: "name"
            showDots: true
            firstIsNone: false
            currentIndex: dialog.indexOfProject()
            onActivated: (index) => dialog.projectId = dialog.projects[index].id
        },
        Basic.TextArea {
            id: descriptionField
            objectName: "editDescription"
            width: parent ? parent.width : 0
            height: Math.max(implicitHeight, 64)
            topPadding: 22
            leftPadding: 12
            rightPadding: 12
            text: dialog.description
            placeholderText: "What were you working on?"
            placeholderTextColor: dialog.theme.textSecondary
            color: dialog.theme.textMain
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            // Up to two lines.
            onLineCountChanged: if (lineCount > 2) remove(cursorPosition - 1, cursorPosition)
            background: Rectangle {
                radius: 8
                color: dialog.theme.inputFill
                border.color: descriptionField.activeFocus ? AppColors.accent : dialog.theme.inputBorder
                Text {
                    x: 12; y: 5
                    text: "Description"
                    textFormat: Text.PlainText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 10
                    color: dialog.theme.textSecondary
                }
            }
        }
    ]

    actions: [
        TalvoDialogButton {
            objectName: "editCancel"
            label: "Cancel"
            kind: "outlined"
            theme: dialog.theme
            onClicked: dialog.answer(false)
        },
        TalvoDialogButton {
            objectName: "editSave"
            label: "Save"
            kind: "filled"
            theme: dialog.theme
            onClicked: dialog.answer({ saved: true, projectId: dialog.projectId, description: descriptionField.text })
        }
    ]
}
