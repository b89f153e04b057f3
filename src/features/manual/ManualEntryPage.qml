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
    // The form draws in the dark palette whatever the theme; its shared
    // controls follow that.
    readonly property QtObject look: AppTheme.dark()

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
        TalvoIcon { id: glyph; name: box.icon; size: 18; color: AppColors.textMuted; x: 12; anchors.verticalCenter: parent.verticalCenter }
        Column {
            anchors.left: glyph.right; anchors.leftMargin: 10; anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            TalvoText { theme: page.look; role: "bodySmall"; text: box.label; color: AppColors.textMuted; font.pixelSize: 11 }
            TalvoText { theme: page.look; text: box.value; lineHeight: 1; elide: Text.ElideRight; width: parent.width }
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

            TalvoText { theme: page.look; role: "titleLarge"; text: "Manual Entry"; font.weight: Font.Bold; lineHeight: 1 }

            ProgressBar { visible: form.projectsLoading; indeterminate: true; Layout.fillWidth: true; Layout.preferredHeight: 2 }
            TalvoText {
                visible: form.projectsFailed
                theme: page.look
                text: "Failed to load projects"
                color: AppColors.error
                font.pixelSize: 13
                lineHeight: 1
            }
            Rectangle {
                visible: !form.projectsLoading && !form.projectsFailed
                Layout.fillWidth: true
                height: 52
                radius: 8
                color: AppColors.surfaceRaised
                border.color: AppColors.border
                TalvoIcon { id: folder; name: "folder"; size: 18; color: AppColors.textMuted; x: 12; anchors.verticalCenter: parent.verticalCenter }
                TalvoText {
                    anchors.left: folder.right; anchors.leftMargin: 10; y: 7
                    theme: page.look; role: "bodySmall"; text: "Project"; color: AppColors.textMuted; font.pixelSize: 11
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
                    contentItem: TalvoText {
                        leftPadding: 6
                        theme: page.look
                        text: parent.displayText
                        lineHeight: 1
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }

            FieldBox {
                objectName: "dateField"
                Layout.fillWidth: true
                label: "Date"; icon: "calendar_today"; value: form.dateText
                onTapped: form.openDatePicker()
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                FieldBox {
                    objectName: "startField"
                    Layout.fillWidth: true
                    label: "Start Time"; icon: "schedule"; value: form.startTimeText
                    onTapped: form.openTimePicker(true)
                }
                FieldBox {
                    objectName: "endField"
                    Layout.fillWidth: true
                    label: "End Time"; icon: "schedule"; value: form.endTimeText
                    onTapped: form.openTimePicker(false)
                }
            }

            Rectangle {
                Layout.fillWidth: true
                height: 44
                radius: 8
                color: AppColors.surfaceRaised
                border.color: description.activeFocus ? AppColors.accent : AppColors.border
                TalvoIcon { id: notes; name: "notes"; size: 18; color: AppColors.textMuted; x: 12; anchors.verticalCenter: parent.verticalCenter }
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
                TalvoIcon { id: alert; name: "error"; size: 16; color: AppColors.error; x: 10; y: 10 }
                TalvoText {
                    id: errorText
                    anchors.left: alert.right; anchors.leftMargin: 8; anchors.right: parent.right; anchors.rightMargin: 10
                    y: 10
                    theme: page.look
                    text: form.errorMessage
                    wrapMode: Text.Wrap
                    color: AppColors.error
                    font.pixelSize: 13
                    lineHeight: 1
                }
            }

            TalvoButton {
                objectName: "submitButton"
                theme: page.look
                label: "Create Entry"
                isLoading: form.isSubmitting
                pressAction: () => form.submit()
            }
        }
    }
}
