import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// The timer screen: the clock, the pickers and the session controls, today's
// numbers and entries, and the footer; in mini mode the compact content
// alone. Logic and texts live in TimerScreenController; this file holds
// layout and bindings only. No animation runs while the window is hidden.
Rectangle {
    id: screen
    objectName: "timerScreen"

    property QtObject theme: AppTheme.current
    readonly property alias controller: controller
    readonly property var session: controller.session
    readonly property var controls: controller.controls

    color: theme.scaffoldBackground

    TimerScreenController {
        id: controller
        container: AppContainer
        window: screen.Window.window
    }

    function roleColor(role) {
        switch (role) {
        case "accent": return AppColors.accent
        case "warning": return AppColors.warning
        case "error": return AppColors.error
        case "info": return AppColors.info
        case "idle": return screen.theme.textSecondary
        default: return AppColors.textMuted
        }
    }

    MiniModeContent {
        anchors.fill: parent
        visible: controller.miniMode
        controller: controller
        theme: screen.theme
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: !controller.miniMode

        // The header's place; the full header comes with the panels. It
        // already carries the mini-mode toggle and the command palette.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            TalvoText {
                Layout.fillWidth: true
                role: "titleMedium"
                theme: screen.theme
                text: "Rododav"
            }
            TimerIconButton {
                objectName: "paletteButton"
                glyph: "keyboard"
                tip: "Command Palette"
                theme: screen.theme
                onClicked: WindowState.requestCommandPalette()
            }
            TimerIconButton {
                objectName: "miniModeButton"
                glyph: "minimize"
                tip: "Mini Mode"
                theme: screen.theme
                onClicked: controller.toggleMiniMode()
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: screen.theme.divider }

        Basic.ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 12

                Item { Layout.preferredHeight: 8 }

                // ---- timer section ----
                Text {
                    id: clock
                    objectName: "clock"
                    Layout.alignment: Qt.AlignHCenter
                    text: controller.clockText
                    textFormat: Text.PlainText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 48
                    font.weight: Font.Bold
                    color: screen.roleColor(screen.controls.clockColor)
                    style: screen.controls.clockColor === "accent" ? Text.Outline : Text.Normal
                    styleColor: AppColors.withOpacity(AppColors.accent, 0.18)
                }
                Rectangle {
                    objectName: "pausedBadge"
                    visible: screen.controls.showPausedBadge
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: pausedText.implicitWidth + 16
                    implicitHeight: 20
                    radius: 4
                    color: AppColors.withOpacity(AppColors.warning, 0.15)
                    TalvoText {
                        id: pausedText
                        anchors.centerIn: parent
                        role: "labelSmall"
                        text: "PAUSED"
                        color: AppColors.warning
                        font.letterSpacing: 2
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 10

                    // Project picker
                    Basic.BusyIndicator {
                        visible: controller.projectsState === "loading"
                        running: visible && controller.windowShown
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 24; implicitHeight: 24
                    }
                    TalvoText {
                        visible: controller.projectsState === "error"
                        text: "Failed to load projects"
                        color: AppColors.error
                    }
                    TimerComboBox {
                        id: projectPicker
                        objectName: "projectPicker"
                        visible: controller.projectsState === "ready"
                        Layout.fillWidth: true
                        label: "Project"
                        theme: screen.theme
                        model: controller.projectItems
                        textRole: "name"
                        showDots: true
                        currentIndex: controller.selectedProjectIndex
                        enabled: screen.controls.projectPickerEnabled
                        onActivated: (index) => controller.chooseProject(model[index].id)
                    }

                    // Task picker
                    RowLayout {
                        visible: controller.tasksState === "picker"
                        Layout.fillWidth: true
                        spacing: 8
                        TimerComboBox {
                            id: taskPicker
                            objectName: "taskPicker"
                            Layout.fillWidth: true
                            label: "Task (optional)"
                            theme: screen.theme
                            model: controller.taskItems
                            textRole: "title"
                            currentIndex: controller.selectedTaskIndex
                            onActivated: (index) => controller.chooseTask(model[index].id)
                        }
                        InlineAddTaskButton {
                            controller: controller
                            theme: screen.theme
                        }
                    }
                    InlineTaskCreator {
                        visible: controller.tasksState === "creator"
                        Layout.fillWidth: true
                        controller: controller
                        theme: screen.theme
                    }

                    TalvoTextField {
                        id: descriptionField
                        objectName: "descriptionField"
                        visible: screen.controls.showDescription
                        Layout.fillWidth: true
                        hint: "What are you working on?"
                        theme: screen.theme
                        text: screen.session ? screen.session.description : ""
                        onTextChanged: if (screen.session && screen.session.description !== text) screen.session.description = text
                        onSubmitted: controller.submitDescription()
                    }

                    // Controls
                    TimerActionButton {
                        objectName: "punchInButton"
                        visible: screen.controls.showPunchIn
                        Layout.fillWidth: true
                        glyph: "play"
                        label: screen.controls.punchInLabel
                        busy: screen.session ? screen.session.isStarting : false
                        enabled: screen.controls.punchInEnabled
                        filled: true
                        tint: AppColors.accent
                        animate: controller.windowShown
                        onClicked: screen.session.punchIn()
                    }
                    RowLayout {
                        visible: screen.controls.showSessionButtons
                        Layout.fillWidth: true
                        spacing: 10
                        TimerActionButton {
                            objectName: "breakButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            glyph: screen.controls.breakIcon
                            label: screen.controls.breakLabel
                            tint: screen.roleColor(screen.controls.breakColor)
                            enabled: screen.controls.breakEnabled
                            outlined: true
                            animate: controller.windowShown
                            onClicked: screen.session.isPaused ? screen.session.endBreak() : screen.session.takeBreak("Break")
                        }
                        TimerActionButton {
                            objectName: "punchOutButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            glyph: "stop"
                            label: screen.controls.stopLabel
                            busy: screen.controls.stopBusy
                            tint: AppColors.error
                            tinted: true
                            enabled: screen.controls.stopEnabled
                            animate: controller.windowShown
                            onClicked: screen.session.punchOut()
                        }
                    }

                    TemplatesBar {
                        visible: screen.controls.showTemplatesBar && controller.templatesVisible
                        Layout.fillWidth: true
                        controller: controller
                        theme: screen.theme
                    }
                }

                // ---- break line ----
                Rectangle {
                    id: privacyBox
                    objectName: "privacyLine"
                    visible: screen.controls.showPrivacyLine
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: 40
                    radius: 8
                    color: AppColors.withOpacity(AppColors.warning, 0.08)
                    border.color: AppColors.withOpacity(AppColors.warning, 0.25)
                    onVisibleChanged: if (visible) { opacity = controller.windowShown ? 0.4 : 1; fadeIn.restart() }
                    NumberAnimation on opacity {
                        id: fadeIn
                        running: false
                        to: 1
                        duration: 1500
                    }
                    Connections {
                        target: controller
                        function onWindowShownChanged() {
                            if (!controller.windowShown) { fadeIn.stop(); privacyBox.opacity = 1 }
                        }
                    }
                    TalvoText {
                        anchors.centerIn: parent
                        text: "Privacy Mode Active \u2014 No tracking during break"
                        color: AppColors.warning
                        font.italic: true
                        role: "bodySmall"
                    }
                }

                // ---- session notes ----
                Rectangle {
                    objectName: "notesPanel"
                    visible: screen.controls.showNotes
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: notesColumn.implicitHeight + 16
                    radius: 8
                    color: screen.theme.card
                    border.color: screen.theme.cardBorder
                    ColumnLayout {
                        id: notesColumn
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 6
                        Item {
                            objectName: "notesHeader"
                            Layout.fillWidth: true
                            implicitHeight: 24
                            TalvoText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Session Notes"
                                role: "labelMedium"
                                theme: screen.theme
                            }
                            TalvoIcon {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                name: controller.notesExpanded ? "expand_less" : "expand_more"
                                color: screen.theme.textSecondary
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: controller.notesExpanded = !controller.notesExpanded
                            }
                        }
                        Basic.TextArea {
                            objectName: "notesField"
                            visible: opacity > 0
                            opacity: controller.notesExpanded ? 1 : 0
                            Behavior on opacity { enabled: controller.windowShown; NumberAnimation { duration: 200 } }
                            Layout.fillWidth: true
                            Layout.preferredHeight: controller.notesExpanded ? 60 : 0
                            placeholderText: "Add notes about this session..."
                            placeholderTextColor: AppColors.textMuted
                            color: screen.theme.textMain
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            text: screen.session ? screen.session.notes : ""
                            onTextChanged: if (screen.session && text !== screen.session.notes) screen.session.changeNotes(text)
                            background: Rectangle { radius: 6; color: screen.theme.inputFill; border.color: screen.theme.inputBorder }
                        }
                    }
                }

                // The quick actions' place; the full bar comes with the panels.
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    TimerIconButton {
                        objectName: "awardsButton"
                        glyph: "trophy"; tip: "Awards"; outlined: true; theme: screen.theme
                        onClicked: controller.showAchievements()
                    }
                    TimerIconButton {
                        objectName: "addTimeButton"
                        glyph: "schedule"; tip: "Add Time"; outlined: true; theme: screen.theme
                        onClicked: controller.showManualEntry()
                    }
                    TimerIconButton {
                        objectName: "saveTemplateButton"
                        visible: screen.session && screen.session.isTracking && controller.canSaveTemplate
                        glyph: "bookmark"; tip: "Save"; outlined: true; theme: screen.theme
                        onClicked: controller.saveAsTemplate()
                    }
                }

                Rectangle { Layout.fillWidth: true; height: 1; color: screen.theme.divider }
                SummaryStats {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    summary: controller.summary
                    theme: screen.theme
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: screen.theme.divider }

                TodayEntriesSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    controller: controller
                    theme: screen.theme
                }
                Item { Layout.preferredHeight: 12 }
            }
        }

        // ---- footer ----
        Rectangle { Layout.fillWidth: true; height: 1; color: screen.theme.divider }
        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.preferredHeight: 26
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 6
            Rectangle { width: 6; height: 6; radius: 3; color: screen.roleColor(screen.controls.footerStateColor) }
            TalvoText {
                objectName: "footerState"
                role: "labelSmall"
                text: screen.controls.footerStateText
                color: screen.roleColor(screen.controls.footerStateColor)
            }
            TalvoIcon {
                visible: screen.session && screen.session.isTracking && screen.session.screenshotCount > 0
                name: "camera"; size: 11; color: AppColors.info
            }
            TalvoText {
                visible: screen.session && screen.session.isTracking && screen.session.screenshotCount > 0
                role: "labelSmall"
                text: screen.session ? String(screen.session.screenshotCount) : ""
                color: AppColors.info
            }
            Item { Layout.fillWidth: true }
            Rectangle { width: 6; height: 6; radius: 3; color: controller.online ? AppColors.accent : AppColors.error }
            TalvoText {
                objectName: "connectivity"
                role: "labelSmall"
                text: controller.connectivityText
                color: controller.online ? AppColors.textMuted : AppColors.error
            }
            Item { Layout.fillWidth: true }
            TalvoText {
                objectName: "footerTime"
                role: "labelSmall"
                text: controller.footerTime
                color: AppColors.textMuted
            }
            TalvoText {
                role: "labelSmall"
                text: controller.versionText
                color: AppColors.textMuted
            }
        }
    }
}
