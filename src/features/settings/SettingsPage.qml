import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TalvoRododav

// The settings page of "/settings": profile, privacy, goals,
// local idle / screenshot / break settings, pomodoro, shortcuts, device
// information, about, reset and sign-out. Every change is written at once.
Page {
    id: page
    property QtObject theme: AppTheme.current
    property string routePath: "" // set by the shell
    objectName: "page:" + routePath
    readonly property alias controller: settingsPage
    readonly property alias privacyController: privacy
    readonly property var s: Settings.settings
    // The header's tap: back when there is a page to go back to, else "/".
    signal headerTapped()
    signal navigate(string path)
    background: Rectangle { color: AppColors.background }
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

    onHeaderTapped: Router.depth > 1 ? Router.pop() : Router.go("/")
    onNavigate: path => Router.go(path)

    SettingsController {
        id: settingsPage
        container: AppContainer
        onNavigationRequested: path => page.navigate(path)
    }
    PrivacyController {
        id: privacy
        container: AppContainer
    }
    EvidenceController {
        id: evidence
        container: AppContainer
    }

    // The page draws in the dark palette whatever the theme; its shared
    // controls follow that.
    readonly property QtObject look: AppTheme.dark()

    component SectionTitle: Row {
        property string title
        property bool local: false
        spacing: 6
        Layout.topMargin: 10
        TalvoText {
            theme: page.look; role: "labelSmall"; text: parent.title.toUpperCase()
            font.letterSpacing: 1.2; font.weight: Font.DemiBold
        }
        Rectangle {
            visible: parent.local
            width: localText.implicitWidth + 8; height: 14; radius: 3
            color: AppColors.surfaceOverlay
            anchors.verticalCenter: parent.verticalCenter
            TalvoText {
                id: localText; anchors.centerIn: parent; theme: page.look; role: "labelSmall"; text: "LOCAL"
                font.pixelSize: 8; font.weight: Font.Bold; font.letterSpacing: 0
            }
        }
    }
    component Card: TalvoCard { theme: page.look; Layout.fillWidth: true }
    component Divider: TalvoDivider { theme: page.look }
    component SwitchTile: TalvoSwitchTile { theme: page.look }
    component SliderTile: TalvoSliderTile { theme: page.look }
    // A label and its value; a long value wraps onto more lines (the tile grows).
    component InfoTile: Item {
        id: tile
        property string label
        property string value
        width: parent ? parent.width : 0
        height: Math.max(36, tileValue.implicitHeight + 18)
        TalvoText {
            id: tileLabel; x: 14; anchors.verticalCenter: parent.verticalCenter
            theme: page.look; role: "bodySmall"; text: tile.label
        }
        TalvoText {
            id: tileValue
            objectName: "infoValue"
            anchors.right: parent.right; anchors.rightMargin: 14; anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, tile.width - tileLabel.implicitWidth - 14 - 14 - 12)
            horizontalAlignment: Text.AlignRight; wrapMode: Text.Wrap
            theme: page.look; role: "bodySmall"; text: tile.value; color: page.look.textMain
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroll"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16; y: 16
            width: page.width - 32
            spacing: 8

            Row {
                objectName: "settingsHeader"
                spacing: 8
                TalvoIcon { name: "arrow_back"; size: 20; color: AppColors.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                TalvoText { theme: page.look; role: "titleLarge"; text: "Settings"; font.weight: Font.Bold; lineHeight: 1 }
                TapHandler { onTapped: page.headerTapped() }
            }

            SectionTitle { title: "Profile" }
            Card {
                Item {
                    width: parent.width; height: 68
                    Rectangle {
                        id: avatar
                        x: 14; anchors.verticalCenter: parent.verticalCenter
                        width: 40; height: 40; radius: 10
                        gradient: Gradient {
                            GradientStop { position: 0; color: AppColors.accent }
                            GradientStop { position: 1; color: AppColors.withOpacity(AppColors.accent, 0.6) }
                        }
                        Rectangle { anchors.fill: parent; anchors.margins: -3; radius: 13; z: -1; color: AppColors.withOpacity(AppColors.accent, 0.15) }
                        TalvoText { anchors.centerIn: parent; theme: page.look; text: settingsPage.initials; color: "black"; font.pixelSize: 15; font.weight: Font.Bold; lineHeight: 1 }
                    }
                    Column {
                        anchors.left: avatar.right; anchors.leftMargin: 12; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        TalvoText { theme: page.look; role: "labelLarge"; text: settingsPage.displayName; elide: Text.ElideRight; width: parent.width }
                        TalvoText { theme: page.look; role: "bodySmall"; text: settingsPage.email; elide: Text.ElideRight; width: parent.width }
                        TalvoText { visible: text.length > 0; theme: page.look; role: "bodySmall"; text: settingsPage.organizationName; color: AppColors.textMuted; font.pixelSize: 11; elide: Text.ElideRight; width: parent.width }
                    }
                }
            }

            // What is collected now: the stored consent the services read.
            SectionTitle { title: "Privacy"; objectName: "privacyTitle" }
            Card {
                objectName: "privacyCard"
                SwitchTile { label: "Screenshots"; available: privacy.hasConsented; checked: privacy.screenshots; onToggled: on => privacy.setEvidence("screenshots", on) }
                Divider {}
                SwitchTile { label: "Activity Tracking"; available: privacy.hasConsented; checked: privacy.activityTracking; onToggled: on => privacy.setEvidence("activityTracking", on) }
                Divider {}
                SwitchTile { label: "Idle Detection"; available: privacy.hasConsented; checked: privacy.idleDetection; onToggled: on => privacy.setEvidence("idleDetection", on) }
                Divider {}
                SwitchTile { label: "Webcam Verification"; available: privacy.hasConsented; checked: privacy.webcamVerification; onToggled: on => privacy.setEvidence("webcamVerification", on) }
                Divider { visible: privacy.webcamVerification }
                Item {
                    objectName: "faceEnrollmentRow"
                    visible: privacy.webcamVerification
                    width: parent.width; height: visible ? 44 : 0
                    TalvoText { x: 14; anchors.verticalCenter: parent.verticalCenter; theme: page.look; text: "Face Enrollment"; font.pixelSize: 13; lineHeight: 1 }
                    TalvoDialogButton {
                        objectName: "enrollFaceButton"
                        anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter
                        theme: page.look
                        label: "Enroll"
                        enabled: !privacy.isEnrolling
                        onClicked: privacy.enrollFace()
                    }
                }
                Divider {}
                SwitchTile { label: "Application Usage"; checked: page.s.appUsageEnabled; onToggled: on => settingsPage.setAppUsageEnabled(on) }
                Divider {}
                SwitchTile { label: "URL Tracking"; checked: page.s.urlTrackingEnabled; onToggled: on => settingsPage.setUrlTrackingEnabled(on) }
            }
            TalvoText {
                objectName: "privacyNote"
                Layout.fillWidth: true
                theme: page.look
                role: "bodySmall"
                wrapMode: Text.Wrap
                text: privacy.hasConsented
                    ? "Each switch takes effect at once, also while a session runs."
                    : "Nothing is collected until you have made your choices in the privacy wizard, which opens before your first session."
                color: AppColors.textMuted; font.pixelSize: 11; lineHeight: 1
            }

            SectionTitle { title: "Goals" }
            Card {
                SliderTile { label: "Daily Goal"; onMoved: v => settingsPage.setDailyGoalHours(v); value: page.s.dailyGoalHours; from: 1; to: 16; unit: "h" }
                Divider {}
                SliderTile { label: "Weekly Target"; onMoved: v => settingsPage.setWeeklyTargetHours(v); value: page.s.weeklyTargetHours; from: 5; to: 80; divisions: 15; unit: "h" }
            }

            SectionTitle { title: "Idle Detection"; local: true }
            Card {
                SliderTile { label: "Idle Timeout"; onMoved: v => settingsPage.setIdleTimeoutMinutes(v); value: page.s.idleTimeoutMinutes; from: 1; to: 30; unit: "min" }
                Divider {}
                Item {
                    width: parent.width; height: 48
                    TalvoText { x: 14; anchors.verticalCenter: parent.verticalCenter; theme: page.look; text: "On Idle"; font.pixelSize: 13; lineHeight: 1 }
                    ComboBox {
                        objectName: "idleActionField"
                        anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter
                        width: 140; height: 32
                        textRole: "text"; valueRole: "value"
                        model: [{ text: "Pause Timer", value: "pause" }, { text: "Stop Timer", value: "stop" }, { text: "Ask Me", value: "ask" }]
                        currentIndex: Math.max(0, ["pause", "stop", "ask"].indexOf(page.s.idleAction))
                        onActivated: settingsPage.setIdleAction(currentValue)
                        background: Rectangle { radius: 6; color: AppColors.surfaceRaised; border.color: AppColors.border }
                        contentItem: TalvoText {
                            leftPadding: 10
                            theme: page.look
                            text: parent.displayText; font.pixelSize: 12; lineHeight: 1
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }

            SectionTitle { title: "Screenshots"; local: true }
            Card {
                SliderTile {
                    label: "Capture Interval"; onMoved: v => settingsPage.setScreenshotIntervalMinutes(v); from: 1; to: 30; unit: "min"
                    // The organisation's value wins, and the slider shows it.
                    locked: settingsPage.organizationCaptureMinutes > 0
                    value: locked ? settingsPage.organizationCaptureMinutes : page.s.screenshotIntervalMinutes
                }
                TalvoText {
                    objectName: "organizationCaptureNote"
                    visible: text.length > 0
                    x: 14; width: parent.width - 28
                    bottomPadding: 10
                    theme: page.look
                    role: "bodySmall"
                    text: settingsPage.organizationCaptureText
                    wrapMode: Text.Wrap
                    color: AppColors.textMuted
                    font.pixelSize: 11
                    lineHeight: 1
                }
            }

            SectionTitle { title: "Pomodoro" }
            Card {
                SliderTile { label: "Work Duration"; onMoved: v => settingsPage.setPomodoroWorkMinutes(v); value: page.s.pomodoroWorkMinutes; from: 1; to: 60; divisions: 10; unit: "min" }
                Divider {}
                SliderTile { label: "Short Break"; onMoved: v => settingsPage.setPomodoroShortBreakMinutes(v); value: page.s.pomodoroShortBreakMinutes; from: 1; to: 30; unit: "min" }
                Divider {}
                SliderTile { label: "Long Break"; onMoved: v => settingsPage.setPomodoroLongBreakMinutes(v); value: page.s.pomodoroLongBreakMinutes; from: 1; to: 60; unit: "min" }
                Divider {}
                SliderTile { label: "Long Break After"; onMoved: v => settingsPage.setPomodorosBeforeLongBreak(v); value: page.s.pomodorosBeforeLongBreak; from: 2; to: 8; unit: " sessions" }
            }

            SectionTitle { title: "Break Reminders"; local: true }
            Card {
                SwitchTile { label: "Enable Break Reminders"; checked: page.s.breakReminderEnabled; onToggled: on => settingsPage.setBreakReminderEnabled(on) }
                Divider { visible: page.s.breakReminderEnabled }
                SliderTile {
                    objectName: "remindEveryRow"
                    visible: page.s.breakReminderEnabled
                    height: visible ? 62 : 0
                    label: "Remind Every"; onMoved: v => settingsPage.setBreakReminderIntervalMinutes(v); value: page.s.breakReminderIntervalMinutes; from: 15; to: 120; divisions: 7; unit: "min"
                }
            }
            TalvoText {
                Layout.fillWidth: true
                theme: page.look
                role: "bodySmall"
                wrapMode: Text.Wrap
                text: "Idle, screenshot, and break reminder settings are managed locally. Your organization may override these."
                color: AppColors.textMuted; font.pixelSize: 11; lineHeight: 1
            }

            SectionTitle { title: "Keyboard Shortcuts" }
            Card {
                Repeater {
                    model: [["Command Palette", "Ctrl + K"], ["Toggle Timer", "Ctrl + Alt + T"], ["Start/Stop Timer", "Ctrl + Enter"],
                        ["Toggle Pomodoro", "Ctrl + Alt + P"], ["Toggle Focus", "Ctrl + Alt + F"], ["Mini Mode", "Ctrl + Alt + M"]]
                    InfoTile { required property var modelData; label: modelData[0]; value: modelData[1] }
                }
            }

            SectionTitle { title: "Evidence on this desktop"; objectName: "evidenceTitle" }
            Card {
                Repeater {
                    model: evidence.facilities
                    Item {
                        id: facilityRow
                        required property var modelData
                        required property int index
                        objectName: "evidence:" + modelData.name
                        width: parent ? parent.width : 0
                        height: Math.max(36, facilityText.implicitHeight + (facilityHint.visible ? facilityHint.implicitHeight + 4 : 0) + 18)
                        Rectangle {
                            x: 14; y: 15; width: 8; height: 8; radius: 4
                            color: facilityRow.modelData.state === "working" ? AppColors.accent
                                 : facilityRow.modelData.state === "unavailable" ? AppColors.warning : AppColors.textMuted
                        }
                        TalvoText {
                            id: facilityText
                            objectName: "evidenceText"
                            x: 30; y: 9; width: parent.width - 30 - 14
                            wrapMode: Text.Wrap; textFormat: Text.PlainText
                            theme: page.look; role: "bodySmall"; text: facilityRow.modelData.text; color: page.look.textMain
                        }
                        TalvoText {
                            id: facilityHint
                            visible: facilityRow.modelData.hint !== ""
                            anchors.top: facilityText.bottom; anchors.topMargin: 4
                            x: 30; width: parent.width - 30 - 14
                            wrapMode: Text.Wrap; textFormat: Text.PlainText
                            theme: page.look; role: "bodySmall"; text: facilityRow.modelData.hint; color: AppColors.textMuted
                        }
                    }
                }
            }

            SectionTitle { title: "Device Information" }
            Card {
                Item {
                    visible: settingsPage.deviceInfoLoading && !settingsPage.hasDeviceInfo
                    width: parent.width; height: visible ? 48 : 0
                    BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: parent.visible }
                }
                Repeater {
                    model: settingsPage.hasDeviceInfo ? settingsPage.deviceInfo : []
                    InfoTile { required property var modelData; label: modelData.label; value: modelData.value }
                }
                Item {
                    visible: settingsPage.hasDeviceInfo
                    width: parent.width; height: visible ? 40 : 0
                    TalvoDialogButton {
                        objectName: "deviceRefresh"
                        anchors.centerIn: parent
                        theme: page.look
                        glyph: "refresh"
                        busy: settingsPage.deviceInfoLoading
                        label: settingsPage.deviceInfoLoading ? "Refreshing..." : "Refresh"
                        enabled: !settingsPage.deviceInfoLoading
                        onClicked: settingsPage.loadDeviceInfo()
                    }
                }
            }

            SectionTitle { title: "About" }
            Card {
                InfoTile { label: "Version"; value: settingsPage.version }
                Divider {}
                InfoTile { label: "Server"; value: settingsPage.serverHost }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 10
                TalvoDialogButton {
                    objectName: "resetButton"
                    Layout.fillWidth: true
                    theme: page.look
                    kind: "outlined"
                    label: "Reset Defaults"
                    onClicked: settingsPage.askReset()
                }
                TalvoDialogButton {
                    objectName: "signOutButton"
                    Layout.fillWidth: true
                    theme: page.look
                    kind: "destructive"
                    glyph: "logout"
                    label: "Sign Out"
                    enabled: !settingsPage.isSigningOut
                    onClicked: settingsPage.askSignOut()
                }
            }
        }
    }
}
