import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// For a project without tasks: a name field and a "Create" button.
RowLayout {
    id: root
    property var controller
    property QtObject theme: AppTheme.current
    spacing: 8

    Connections {
        target: root.controller
        function onTaskCreated() { nameField.text = "" }
    }

    Basic.TextField {
        id: nameField
        objectName: "inlineTaskName"
        Layout.fillWidth: true
        Layout.preferredHeight: 36
        placeholderText: "Create a task for this project..."
        placeholderTextColor: root.theme.textSecondary
        color: root.theme.textMain
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        background: Rectangle { radius: 8; color: root.theme.inputFill; border.color: root.theme.inputBorder }
        onAccepted: root.controller.createTask(text)
    }
    TimerActionButton {
        Layout.preferredHeight: 36
        label: "Create"
        busy: root.controller.taskCreating
        enabled: !root.controller.taskCreating
        outlined: true
        animate: root.controller.windowShown
        onClicked: root.controller.createTask(nameField.text)
    }
}
