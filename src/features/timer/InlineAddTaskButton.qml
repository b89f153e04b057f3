import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// Beside the task dropdown: a 36 x 36 "Create task" button that opens into a
// small name field with a confirm button; collapses only after a creation.
Item {
    id: root
    property var controller
    property QtObject theme: AppTheme.current
    property bool expanded: false

    implicitWidth: expanded ? 120 : 36
    implicitHeight: 36

    Connections {
        target: root.controller
        function onTaskCreated() { nameField.text = ""; root.expanded = false }
    }

    TalvoIconButton {
        objectName: "inlineAddButton"
        visible: !root.expanded
        anchors.fill: parent
        glyph: "add"
        tip: "Create task"
        outlined: true
        onClicked: { root.expanded = true; nameField.forceActiveFocus() }
    }
    RowLayout {
        visible: root.expanded
        anchors.fill: parent
        spacing: 2
        Basic.TextField {
            id: nameField
            objectName: "inlineAddName"
            Layout.fillWidth: true
            Layout.fillHeight: true
            placeholderText: "Task name"
            placeholderTextColor: root.theme.textSecondary
            color: root.theme.textMain
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            background: Rectangle { radius: 6; color: root.theme.inputFill; border.color: root.theme.inputBorder }
            onAccepted: root.controller.createTask(text)
        }
        Basic.BusyIndicator {
            visible: root.controller.taskCreating
            running: visible && root.controller.windowShown
            implicitWidth: 20; implicitHeight: 20
        }
        TalvoIconButton {
            objectName: "inlineAddConfirm"
            visible: !root.controller.taskCreating
            glyph: "check"
            tip: "Create"
            tint: AppColors.accent
            onClicked: root.controller.createTask(nameField.text)
        }
    }
}
