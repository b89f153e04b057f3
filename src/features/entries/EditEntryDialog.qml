import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// "Edit Entry": the description of one entry and, when `projects` are
// given, its project. Save (or Enter in the description) answers
// {saved: true, projectId, description}; Cancel answers false; a dismissal
// answers nothing.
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
    function save() {
        dialog.answer({ saved: true, projectId: dialog.projectId, description: descriptionField.text })
    }

    onOpened: {
        descriptionField.forceActiveFocus()
        descriptionField.cursorPosition = descriptionField.length
    }

    body: [
        TalvoComboBox {
            objectName: "editProject"
            visible: dialog.projects.length > 0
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
            selectionColor: AppColors.withOpacity(AppColors.accent, 0.35)
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            // Up to two lines; Enter saves rather than starting a third.
            onLineCountChanged: if (lineCount > 2) remove(cursorPosition - 1, cursorPosition)
            Keys.onReturnPressed: dialog.save()
            Keys.onEnterPressed: dialog.save()
            background: Rectangle {
                radius: 8
                color: dialog.theme.inputFill
                border.width: descriptionField.activeFocus ? 2 : 1
                border.color: descriptionField.activeFocus ? AppColors.accent : dialog.theme.inputBorder
                TalvoText {
                    x: 12; y: 5
                    theme: dialog.theme
                    text: "Description"
                    font.pixelSize: 10
                    font.weight: Font.Normal
                    lineHeight: 1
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
            onClicked: dialog.save()
        }
    ]
}
