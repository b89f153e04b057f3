import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// The saved templates under the controls: a tap fills the pickers and the
// description, a long press deletes the template at once.
ColumnLayout {
    id: bar
    objectName: "templatesBar"
    property var controller
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        TalvoIcon { name: "bookmark"; size: 12; color: AppColors.textMuted }
        TalvoText { text: "Templates"; role: "labelMedium"; color: AppColors.textMuted }
        Item { Layout.fillWidth: true }
        TalvoText {
            objectName: "saveCurrentTemplate"
            visible: bar.controller.canSaveTemplate
            text: "+ Save current"
            role: "labelMedium"
            color: AppColors.accent
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: bar.controller.saveAsTemplate() }
        }
    }
    ListView {
        objectName: "templateChips"
        visible: count > 0
        Layout.fillWidth: true
        Layout.preferredHeight: 28
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        model: bar.controller.templateOptions
        delegate: Rectangle {
            id: chip
            required property string projectName
            required property string description
            required property int index
            objectName: "templateChip" + index
            height: 28
            // From the texts' own widths, never from the chip's.
            width: Math.min(nameText.implicitWidth + (hasDescription ? descriptionText.implicitWidth : 0) + 20, 220)
            readonly property bool hasDescription: chip.description.length > 0
            radius: 14
            color: AppColors.surfaceRaised
            border.color: AppColors.border
            TalvoText {
                id: nameText
                role: "compact"
                x: 10
                width: Math.min(implicitWidth, chip.width - 20)
                anchors.verticalCenter: parent.verticalCenter
                text: chip.projectName
                elide: Text.ElideRight
                font.pixelSize: 12
                color: AppColors.textPrimary
            }
            TalvoText {
                id: descriptionText
                role: "compact"
                visible: chip.hasDescription
                x: nameText.x + nameText.width
                width: Math.max(0, chip.width - 10 - x)
                anchors.verticalCenter: parent.verticalCenter
                text: " \u00b7 " + chip.description
                elide: Text.ElideRight
                font.pixelSize: 12
                color: AppColors.textMuted
            }
            MouseArea {
                anchors.fill: parent
                onClicked: bar.controller.applyTemplate(chip.index)
                onPressAndHold: bar.controller.deleteTemplate(chip.index)
            }
        }
    }
}
