import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TalvoRododav

// The manual entry form: the page of "/manual" (isDialog false) or the
// content of the timer screen's manual-entry dialog (isDialog true, 340 wide).
// The project has the focus first; Tab goes through the date, the times,
// the description and "Create Entry" (Enter or Space opens a field's picker).
Page {
    id: page
    property bool isDialog: false
    property QtObject theme: AppTheme.current
    property string routePath: "" // set by the shell
    objectName: "page:" + routePath
    signal closeRequested()
    readonly property alias controller: form

    background: Rectangle { color: AppColors.surface }
    // The toolkit's own controls follow the theme.
    palette.window: theme.surface
    palette.windowText: theme.textMain
    palette.base: theme.inputFill
    palette.text: theme.textMain
    palette.button: theme.card
    palette.buttonText: theme.textMain
    palette.mid: theme.divider
    palette.dark: theme.textSecondary
    palette.highlight: AppColors.accent
    palette.highlightedText: theme.textOnPrimary
    implicitWidth: isDialog ? 340 : 380
    implicitHeight: column.implicitHeight + 32

    ManualEntryController {
        id: form
        container: AppContainer
        isDialog: page.isDialog
        onCloseRequested: page.closeRequested()
    }

    component FieldBox: Rectangle {
        id: box
        property string label
        property string icon
        property string value
        signal tapped()
        height: 52
        radius: 8
        color: AppColors.surfaceRaised
        border.color: activeFocus ? AppColors.accent : AppColors.border
        border.width: activeFocus ? 2 : 1
        activeFocusOnTab: true
        Keys.onReturnPressed: tapped()
        Keys.onEnterPressed: tapped()
        Keys.onSpacePressed: tapped()
        PageGlyph { id: glyph; name: box.icon; size: 18; color: AppColors.textMuted; x: 12; anchors.verticalCenter: parent.verticalCenter }
        Column {
            anchors.left: glyph.right; anchors.leftMargin: 10; anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text { text: box.label; color: AppColors.textMuted; font.pixelSize: 11; textFormat: Text.PlainText }
            Text { text: box.value; color: AppColors.textPrimary; font.pixelSize: 14; textFormat: Text.PlainText; elide: Text.ElideRight; width: parent.width }
        }
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: box.tapped() }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 16; y: 16
            width: page.width - 32
            spacing: 12

            Text { text: "Manual Entry"; color: AppColors.textPrimary; font.pixelSize: 18; font.weight: Font.Bold; textFormat: Text.PlainText }

            ProgressBar { visible: form.projectsLoading; indeterminate: true; Layout.fillWidth: true; Layout.preferredHeight: 2 }
            Text {
                visible: form.projectsFailed
                text: "Failed to load projects"
                color: AppColors.error
                font.pixelSize: 13
                textFormat: Text.PlainText
            }
            Rectangle {
                visible: !form.projectsLoading && !form.projectsFailed
                Layout.fillWidth: true
                height: 52
                radius: 8
                color: AppColors.surfaceRaised
                border.color: AppColors.border
                PageGlyph { id: folder; name: "folder"; size: 18; color: AppColors.textMuted; x: 12; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.left: folder.right; anchors.leftMargin: 10; y: 7
                    text: "Project"; color: AppColors.textMuted; font.pixelSize: 11; textFormat: Text.PlainText
                }
                ComboBox {
                    objectName: "projectField"
                    focus: true
                    anchors.left: folder.right; anchors.leftMargin: 4; anchors.right: parent.right; anchors.rightMargin: 4
                    y: 18
                    height: 30
                    model: form.projectNames
                    currentIndex: form.selectedProjectIndex
                    displayText: currentIndex < 0 ? "" : currentText
                    onActivated: index => form.selectProjectAt(index)
                    background: Item {}
                    contentItem: Text {
                        leftPadding: 6
                        text: parent.displayText
                        color: AppColors.textPrimary
                        font.pixelSize: 14
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }

            FieldBox {
                objectName: "dateField"
                Layout.fillWidth: true
                label: "Date"; icon: "calendar"; value: form.dateText
                onTapped: form.openDatePicker()
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                FieldBox {
                    objectName: "startField"
                    Layout.fillWidth: true
                    label: "Start Time"; icon: "clock"; value: form.startTimeText
                    onTapped: form.openTimePicker(true)
                }
                FieldBox {
                    objectName: "endField"
                    Layout.fillWidth: true
                    label: "End Time"; icon: "clock"; value: form.endTimeText
                    onTapped: form.openTimePicker(false)
                }
            }

            Rectangle {
                Layout.fillWidth: true
                height: 44
                radius: 8
                color: AppColors.surfaceRaised
                border.color: description.activeFocus ? AppColors.accent : AppColors.border
                PageGlyph { id: notes; name: "notes"; size: 18; color: AppColors.textMuted; x: 12; anchors.verticalCenter: parent.verticalCenter }
                TextField {
                    id: description
                    objectName: "descriptionField"
                    anchors.left: notes.right; anchors.leftMargin: 4; anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: "Description (optional)"
                    placeholderTextColor: AppColors.textMuted
                    color: AppColors.textPrimary
                    font.pixelSize: 14
                    background: Item {}
                    text: form.description
                    onTextEdited: form.description = text
                }
            }

            Rectangle {
                objectName: "errorBox"
                visible: form.errorMessage.length > 0
                Layout.fillWidth: true
                implicitHeight: errorText.implicitHeight + 20
                radius: 8
                color: AppColors.withOpacity(AppColors.error, 0.1)
                border.color: AppColors.withOpacity(AppColors.error, 0.3)
                PageGlyph { id: alert; name: "alert"; size: 16; color: AppColors.error; x: 10; y: 10 }
                Text {
                    id: errorText
                    anchors.left: alert.right; anchors.leftMargin: 8; anchors.right: parent.right; anchors.rightMargin: 10
                    y: 10
                    text: form.errorMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.error
                    font.pixelSize: 13
                }
            }

            Rectangle {
                objectName: "submitButton"
                Layout.fillWidth: true
                height: 42
                radius: 8
                color: form.isSubmitting ? AppColors.withOpacity(AppColors.accent, 0.5) : AppColors.accent
                border.width: activeFocus ? 2 : 0
                border.color: AppColors.textPrimary
                activeFocusOnTab: true
                Keys.onReturnPressed: if (!form.isSubmitting) form.submit()
                Keys.onEnterPressed: if (!form.isSubmitting) form.submit()
                Keys.onSpacePressed: if (!form.isSubmitting) form.submit()
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator { visible: form.isSubmitting; running: visible; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
                    PageGlyph { visible: !form.isSubmitting; name: "add"; size: 18; color: AppColors.background; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: form.isSubmitting ? "Creating..." : "Create Entry"
                        color: AppColors.background
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !form.isSubmitting
                    cursorShape: Qt.PointingHandCursor
                    onClicked: form.submit()
                }
            }
        }
    }
}
