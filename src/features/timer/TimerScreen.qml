import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import TalvoRododav

// The timer screen: the clock, the pickers and the session controls, today's
// numbers and entries, and the footer; in mini mode the compact content
// alone. Logic and texts live in TimerScreenController; this file holds
// layout and bindings only. The screen draws on the app's dark colours
// whatever the theme; the theme styles the toolkit's parts (input fields,
// dropdowns, dialogs, tooltips). No animation runs while the window cannot
// be seen.
//
// Named areas for the panels (each a ColumnLayout; put panels inside, in
// order): `headerArea` (top: banners and the header), `underTimerArea`
// (right under the timer section), `panelColumn` (under the session notes:
// quick actions, daily goal, weekly total), `chartsArea` (under the summary
// cards), `overlayArea` (over the whole screen, not in mini mode).
Rectangle {
    id: screen
    objectName: "timerScreen"

    property QtObject theme: AppTheme.current
    readonly property alias controller: controller
    readonly property var session: controller.session
    readonly property var controls: controller.controls
    readonly property alias headerArea: headerArea
    readonly property alias underTimerArea: underTimerArea
    readonly property alias panelColumn: panelColumn
    readonly property alias chartsArea: chartsArea
    readonly property alias overlayArea: overlayArea
    // The screen can be seen: the window shown and no dialog over it.
    readonly property bool seen: controller.windowShown && DialogHost.openCount === 0

    color: AppColors.background

    TimerScreenController {
        id: controller
        container: AppContainer
    }

    MiniModeContent {
        anchors.fill: parent
        visible: controller.miniMode
        controller: controller
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: !controller.miniMode

        ColumnLayout {
            id: headerArea
            objectName: "headerArea"
            Layout.fillWidth: true
            spacing: 0

            // The banners and the header sit straight on the screen's fixed
            // dark background.
            UpdateBanner {
                Layout.fillWidth: true
                theme: AppTheme.darkTheme
            }
            OrphanedEntryBanner {
                Layout.fillWidth: true
                theme: AppTheme.darkTheme
                session: screen.session
                hasActiveEntry: controller.hasActiveEntry
            }
            HeaderSection {
                Layout.fillWidth: true
                theme: AppTheme.darkTheme
                isTracking: controller.hasActiveEntry
                isOnBreak: controller.isOnBreak
                activityPercent: controller.activityPercent
                animate: screen.seen
                onMiniModeRequested: controller.toggleMiniMode()
                onCommandPaletteRequested: WindowState.requestCommandPalette()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.border }

        Basic.ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            Basic.ScrollBar.vertical: TalvoScrollBar { }

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 14

                Item { Layout.preferredHeight: 10 }

                // ---- timer section ----
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: clock.implicitWidth
                    implicitHeight: clock.implicitHeight
                    // A soft glow while running: the clock's own figures,
                    // faint and widened, behind it.
                    TalvoClockText {
                        visible: screen.controls.clockGlow
                        anchors.centerIn: parent
                        text: clock.text
                        pixelSize: clock.pixelSize
                        weight: clock.weight
                        color: AppColors.withOpacity(AppColors.accent, 0.14)
                        scale: 1.02
                    }
                    TalvoClockText {
                        id: clock
                        objectName: "clock"
                        anchors.centerIn: parent
                        text: controller.clockText
                        pixelSize: 52
                        weight: Font.Bold
                        color: screen.controls.clockColor
                    }
                }
                // Its room is always kept, so the controls below stay where
                // they are when a break starts or ends.
                Rectangle {
                    objectName: "pausedBadge"
                    readonly property bool shown: screen.controls.showPausedBadge
                    opacity: shown ? 1 : 0
                    Accessible.ignored: !shown
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: -6
                    implicitWidth: pausedText.implicitWidth + 18
                    implicitHeight: 20
                    radius: 10
                    color: AppColors.withOpacity(AppColors.warning, 0.15)
                    TalvoText {
                        id: pausedText
                        role: "compact"
                        anchors.centerIn: parent
                        text: "PAUSED"
                        color: AppColors.warning
                        font.pixelSize: 10
                        font.weight: Font.Bold
                        font.letterSpacing: 2.5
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
                        objectName: "projectsError"
                        role: "compact"
                        visible: controller.projectsState === "error"
                        text: "Failed to load projects"
                        color: AppColors.error
                        font.pixelSize: 13
                    }
                    TalvoComboBox {
                        id: projectPicker
                        objectName: "projectPicker"
                        visible: controller.projectsState === "ready"
                        Layout.fillWidth: true
                        label: "Project"
                        theme: screen.theme
                        model: controller.projectOptions
                        textRole: "name"
                        showDots: true
                        currentIndex: controller.selectedProjectIndex
                        enabled: screen.controls.projectPickerEnabled
                        onActivated: (index) => controller.chooseProjectAt(index)
                    }

                    // Task picker
                    RowLayout {
                        visible: controller.tasksState === "picker"
                        Layout.fillWidth: true
                        spacing: 8
                        TalvoComboBox {
                            id: taskPicker
                            objectName: "taskPicker"
                            Layout.fillWidth: true
                            label: "Task (optional)"
                            theme: screen.theme
                            model: controller.taskOptions
                            textRole: "title"
                            currentIndex: controller.selectedTaskIndex
                            onActivated: (index) => controller.chooseTaskAt(index)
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
                        busy: screen.controls.punchInBusy
                        enabled: screen.controls.punchInEnabled
                        filled: true
                        tint: AppColors.accent
                        animate: controller.windowShown
                        onClicked: controller.punchIn()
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
                            tint: screen.controls.breakColor
                            enabled: screen.controls.breakEnabled
                            outlined: true
                            animate: controller.windowShown
                            onClicked: controller.toggleBreak()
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
                            onClicked: controller.punchOut()
                        }
                    }

                    TemplatesBar {
                        visible: screen.controls.showTemplatesBar && controller.templatesVisible
                        Layout.fillWidth: true
                        controller: controller
                    }
                }

                ColumnLayout {
                    id: underTimerArea
                    objectName: "underTimerArea"
                    Layout.fillWidth: true
                    spacing: 10
                    visible: children.length > 0

                    PomodoroIndicator { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; theme: AppTheme.darkTheme }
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
                    radius: 10
                    color: AppColors.withOpacity(AppColors.warning, 0.08)
                    border.color: AppColors.withOpacity(AppColors.warning, 0.25)
                    onVisibleChanged: {
                        if (!visible)
                            return
                        if (controller.windowShown) {
                            opacity = 0.4
                            fadeIn.restart()
                        } else {
                            opacity = 1
                        }
                    }
                    NumberAnimation on opacity {
                        id: fadeIn
                        running: false
                        to: 1
                        duration: 1500
                    }
                    Connections {
                        target: controller
                        function onWindowShownChanged() {
                            if (!controller.windowShown) {
                                fadeIn.stop()
                                privacyBox.opacity = 1
                            }
                        }
                    }
                    TalvoText {
                        role: "compact"
                        anchors.centerIn: parent
                        width: parent.width - 20
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: "Privacy Mode Active \u2014 No tracking during break"
                        color: AppColors.warning
                        font.pixelSize: 12
                        font.italic: true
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
                    radius: 10
                    color: AppColors.surfaceRaised
                    border.color: AppColors.border
                    ColumnLayout {
                        id: notesColumn
                        anchors.fill: parent
                        anchors.margins: 8
                        anchors.leftMargin: 12
                        spacing: 6
                        Item {
                            objectName: "notesHeader"
                            Layout.fillWidth: true
                            implicitHeight: 24
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                TalvoIcon { name: "edit_note"; size: 15; color: AppColors.textMuted; anchors.verticalCenter: parent.verticalCenter }
                                TalvoText {
                                    role: "compact"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Session Notes"
                                    color: AppColors.textSecondary
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                }
                            }
                            TalvoIcon {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                name: controller.notesExpanded ? "expand_less" : "expand_more"
                                size: 18
                                color: AppColors.textMuted
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: controller.notesExpanded = !controller.notesExpanded
                            }
                        }
                        Basic.TextArea {
                            objectName: "notesField"
                            visible: opacity > 0
                            opacity: controller.notesExpanded ? 1 : 0
                            Behavior on opacity { enabled: controller.windowShown; NumberAnimation { duration: 200 } }
                            Layout.fillWidth: true
                            Layout.preferredHeight: controller.notesExpanded ? 64 : 0
                            placeholderText: "Add notes about this session..."
                            placeholderTextColor: screen.theme.textSecondary
                            color: screen.theme.textMain
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            text: screen.session ? screen.session.notes : ""
                            onTextChanged: if (screen.session && text !== screen.session.notes) screen.session.changeNotes(text)
                            background: Rectangle { radius: 8; color: screen.theme.inputFill; border.color: screen.theme.inputBorder }
                        }
                    }
                }

                ColumnLayout {
                    id: panelColumn
                    objectName: "panelColumn"
                    Layout.fillWidth: true
                    spacing: 10

                    // The panels sit straight on the screen's fixed dark
                    // background: they draw in the dark theme's colours.
                    QuickActionsBar {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        theme: AppTheme.darkTheme
                        session: screen.session
                        hasActiveEntry: controller.hasActiveEntry
                        hasProject: controller.hasProject
                        onAwardsRequested: controller.showAchievements()
                        onAddTimeRequested: controller.showManualEntry()
                        onSaveRequested: controller.saveAsTemplate()
                    }
                    DailyGoalBar { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; theme: AppTheme.darkTheme }
                    WeeklyTotal { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; theme: AppTheme.darkTheme }
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.border }
                SummaryStats {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    summary: controller.summary
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.border }

                ColumnLayout {
                    id: chartsArea
                    objectName: "chartsArea"
                    Layout.fillWidth: true
                    spacing: 10
                    visible: children.length > 0

                    BreakdownCharts { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; theme: AppTheme.darkTheme }
                }

                TodayEntriesSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    controller: controller
                }
                Item { Layout.preferredHeight: 12 }
            }
        }

        // ---- footer ----
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.border }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            color: AppColors.surface
            RowLayout {
                objectName: "footer"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 6
                Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: screen.controls.footerStateColor }
                TalvoText {
                    objectName: "footerState"
                    role: "compact"
                    text: screen.controls.footerStateText
                    color: screen.controls.footerStateColor
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                TalvoIcon {
                    objectName: "footerScreenshotIcon"
                    visible: controller.footerScreenshots !== ""
                    Layout.leftMargin: 4
                    name: "camera"; size: 11; color: AppColors.info
                }
                TalvoText {
                    role: "compact"
                    visible: controller.footerScreenshots !== ""
                    text: controller.footerScreenshots
                    color: AppColors.info
                    font.pixelSize: 11
                }
                Item { Layout.fillWidth: true }
                Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: controller.online ? AppColors.accent : AppColors.error }
                TalvoText {
                    objectName: "connectivity"
                    role: "compact"
                    text: controller.connectivityText
                    color: controller.online ? AppColors.textMuted : AppColors.error
                    font.pixelSize: 11
                }
                Item { Layout.fillWidth: true }
                TalvoClockText {
                    objectName: "footerTime"
                    text: controller.footerTime
                    pixelSize: 11
                    color: AppColors.textMuted
                }
                TalvoText {
                    role: "compact"
                    Layout.leftMargin: 4
                    text: controller.versionText
                    color: AppColors.withOpacity(AppColors.textMuted, 0.7)
                    font.pixelSize: 10
                }
            }
        }
    }

    Item {
        id: overlayArea
        objectName: "overlayArea"
        anchors.fill: parent
        visible: !controller.miniMode

        FocusModeOverlay { anchors.fill: parent }
    }
}
