import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// "Edit Entry": a project and a description. Resolves with
// {saved: true, projectId, description} on Save, false on Cancel.
TimerDialog {
    id: dialog
    objectName: "editEntryDialog"
    width: Math.min(340, parent ? parent.width - 32 : 340)
    property var projects: []
    property string projectId: ""
    property string description: ""

    function indexOfProject() {
        for (let i = 0; i < projects.length; ++i)
            if (projects[i].id === projectId)
                return i
        return -1
    }

    contentItem: ColumnLayout {
        spacing: 14
        TalvoText { text: "Edit Entry"; role: "titleLarge"; theme: dialog.theme }
        TimerComboBox {
            objectName: "editProject"
            Layout.fillWidth: true
            label: "Project"
            theme: dialog.theme
            model: dialog.projects
            textRole: "name"
            showDots: true
            currentIndex: dialog.indexOfProject()
            onActivated: (index) => dialog.projectId = dialog.projects[index].id
        }
        Basic.TextArea {
            id: descriptionField
            objectName: "editDescription"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            text: dialog.description
            placeholderText: "What were you working on?"
            placeholderTextColor: AppColors.textMuted
            color: dialog.theme.textMain
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            background: Rectangle { radius: 8; color: dialog.theme.inputFill; border.color: dialog.theme.inputBorder }
            Text {
                text: "Description"
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: AppColors.textMuted
                y: -14
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Basic.Button {
                objectName: "editCancel"
                text: "Cancel"; flat: true
                onClicked: dialog.resolveOnce(false)
            }
            Basic.Button {
                objectName: "editSave"
                text: "Save"
                onClicked: dialog.resolveOnce({ saved: true, projectId: dialog.projectId, description: descriptionField.text })
            }
        }
    }
}
