import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import TalvoRododav

// The command palette, a dialog of the window's dialog host. Takes `actions`
// (a list of {label, shortcut, icon}); closes on Escape, a click outside or a
// chosen action, and then resolves with the chosen action's index in
// `actions` (undefined when dismissed): the opener runs the action after
// the palette has closed.
Basic.Popup {
    id: paletteDialog
    objectName: "commandPalette"

    signal resolved(var result)
    property var actions: []
    property bool _resolved: false
    readonly property alias paletteModel: actionsModel
    readonly property alias searchField: search

    function resolveOnce(result) {
        if (_resolved)
            return
        _resolved = true
        close()
        resolved(result)
    }

    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 0
    width: 360
    height: Math.min(implicitHeight, 400)
    closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
    onClosed: resolveOnce(undefined)
    onOpened: search.forceActiveFocus()
    Component.onCompleted: open()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.7) }

    PaletteModel {
        id: actionsModel
        actions: paletteDialog.actions
        onChosen: paletteDialog.resolveOnce(chosenIndex)
    }

    background: Item {
        // A faint accent glow around the panel.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -6
            radius: 18
            color: "transparent"
            border.width: 6
            border.color: AppColors.withOpacity(AppColors.accent, 0.05)
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: AppColors.surface
            border.width: 1
            border.color: AppColors.withOpacity(AppColors.accent, 0.25)
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            spacing: 8
            TalvoIcon { name: "search"; size: 18; color: AppColors.textMuted }
            Basic.TextField {
                id: search
                objectName: "paletteSearch"
                Layout.fillWidth: true
                placeholderText: "Type a command..."
                placeholderTextColor: AppColors.textMuted
                color: AppColors.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                topPadding: 14
                bottomPadding: 14
                leftPadding: 0
                background: null
                onTextChanged: actionsModel.query = text
                Keys.onPressed: (event) => {
                    switch (event.key) {
                    case Qt.Key_Down:
                        event.accepted = actionsModel.moveDown()
                        break
                    case Qt.Key_Up:
                        event.accepted = actionsModel.moveUp()
                        break
                    case Qt.Key_Return:
                    case Qt.Key_Enter:
                        event.accepted = actionsModel.activateSelected()
                        break
                    case Qt.Key_Escape:
                        paletteDialog.resolveOnce(undefined)
                        event.accepted = true
                        break
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: AppColors.border }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: actionsModel.count === 0 ? 64 : Math.min(list.contentHeight + 12, 280)

            TalvoText {

                lineHeight: 1.0
                objectName: "paletteEmpty"
                anchors.centerIn: parent
                visible: actionsModel.count === 0
                text: "No matching commands"
                color: AppColors.textMuted
                font.pixelSize: 13
            }

            ListView {
                id: list
                objectName: "paletteList"
                anchors.fill: parent
                anchors.margins: 6
                clip: true
                spacing: 2
                model: actionsModel
                currentIndex: actionsModel.selectedIndex
                boundsBehavior: Flickable.StopAtBounds
                Basic.ScrollBar.vertical: Basic.ScrollBar { width: 6 }

                delegate: Rectangle {
                    id: row
                    objectName: "paletteRow-" + index
                    required property int index
                    required property string label
                    required property string shortcut
                    required property bool hasShortcut
                    required property string icon
                    required property bool isSelected

                    width: ListView.view.width
                    height: 40
                    radius: 8
                    color: isSelected ? AppColors.withOpacity(AppColors.accent, 0.10) : "transparent"

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 10
                        TalvoIcon { name: row.icon; size: 18; color: row.isSelected ? AppColors.accent : AppColors.textMuted }
                        TalvoText {
                            lineHeight: 1.0
                            Layout.fillWidth: true
                            text: row.label
                            elide: Text.ElideRight
                            color: row.isSelected ? AppColors.textPrimary : AppColors.textSecondary
                            font.pixelSize: 13
                            font.weight: row.isSelected ? 500 : 400
                        }
                        KeyChip { visible: row.hasShortcut; text: row.shortcut }
                    }

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: actionsModel.choose(row.index)
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: AppColors.border }

        Row {
            Layout.leftMargin: 14
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 14
            Repeater {
                model: [["\u2191\u2193", "navigate"], ["\u21B5", "select"], ["esc", "close"]]
                Row {
                    spacing: 6
                    KeyChip { text: modelData[0]; anchors.verticalCenter: parent.verticalCenter }
                    TalvoText { lineHeight: 1.0; text: modelData[1]; color: AppColors.textMuted; font.pixelSize: 11; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }

    component KeyChip: Rectangle {
        property alias text: chipText.text
        implicitWidth: chipText.implicitWidth + 10
        implicitHeight: 18
        radius: 4
        color: AppColors.surfaceRaised
        border.width: 1
        border.color: AppColors.border
        TalvoText {
            id: chipText
            anchors.centerIn: parent
            color: AppColors.textSecondary
            lineHeight: 1
            font.letterSpacing: 0
            // Monospaced: Consolas where installed, else the system monospace family.
            font.family: Qt.fontFamilies().indexOf("Consolas") >= 0 ? "Consolas" : "monospace"
            font.pixelSize: 10
        }
    }
}
