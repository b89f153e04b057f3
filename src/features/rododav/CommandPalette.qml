import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import TalvoRododav

// The command palette, a dialog of the window's dialog host over a
// PaletteModel given by CommandPalette::show. Closes on Escape, a click
// outside, or a chosen action (which runs after the palette has closed).
Basic.Popup {
    id: paletteDialog
    objectName: "commandPalette"

    signal resolved(var result)
    required property PaletteModel paletteModel
    property bool _resolved: false
    readonly property alias searchField: search

    function resolveOnce() {
        if (_resolved)
            return
        _resolved = true
        resolved(undefined)
        close()
    }

    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 0
    width: 360
    height: Math.min(implicitHeight, 400)
    closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
    onClosed: resolveOnce()
    onOpened: search.forceActiveFocus()
    Component.onCompleted: open()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.7) }

    Connections {
        target: paletteDialog.paletteModel
        function onChosen() { paletteDialog.resolveOnce() }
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
                onTextChanged: paletteDialog.paletteModel.query = text
                Keys.onPressed: (event) => {
                    switch (event.key) {
                    case Qt.Key_Down:
                        event.accepted = paletteDialog.paletteModel.moveDown()
                        break
                    case Qt.Key_Up:
                        event.accepted = paletteDialog.paletteModel.moveUp()
                        break
                    case Qt.Key_Return:
                    case Qt.Key_Enter:
                        event.accepted = paletteDialog.paletteModel.activateSelected()
                        break
                    case Qt.Key_Escape:
                        paletteDialog.resolveOnce()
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
            implicitHeight: paletteDialog.paletteModel.count === 0 ? 64 : Math.min(list.contentHeight + 12, 280)

            TalvoText {

                lineHeight: 1.0
                objectName: "paletteEmpty"
                anchors.centerIn: parent
                visible: paletteDialog.paletteModel.count === 0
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
                model: paletteDialog.paletteModel
                currentIndex: paletteDialog.paletteModel.selectedIndex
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
                        onClicked: paletteDialog.paletteModel.choose(row.index)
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
        Text {
            id: chipText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            color: AppColors.textSecondary
            // Monospaced: Consolas where installed, else the system monospace family.
            font.family: Qt.fontFamilies().indexOf("Consolas") >= 0 ? "Consolas" : "monospace"
            font.pixelSize: 10
        }
    }
}
