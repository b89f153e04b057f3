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

    component SectionTitle: Row {
        property string title
        property bool local: false
        spacing: 6
        Layout.topMargin: 10
        Text { text: parent.title.toUpperCase(); color: AppColors.textMuted; font.pixelSize: 11; font.letterSpacing: 1.2; font.weight: Font.DemiBold }
        Rectangle {
            visible: parent.local
            width: localText.implicitWidth + 8; height: 14; radius: 3
            color: AppColors.surfaceOverlay
            anchors.verticalCenter: parent.verticalCenter
            Text { id: localText; anchors.centerIn: parent; text: "LOCAL"; color: AppColors.textMuted; font.pixelSize: 8; font.weight: Font.Bold }
        }
    }
    component Card: Rectangle {
        default property alias rows: cardColumn.data
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight
        radius: 8
        color: AppColors.surface
        border.color: AppColors.withOpacity(AppColors.border, 0.5)
        Column { id: cardColumn; width: parent.width }
    }
    component Divider: Rectangle { width: parent ? parent.width : 0; height: 1; color: AppColors.withOpacity(AppColors.border, 0.5) }
    component SwitchTile: Item {
        id: st
        property string label
        property bool checked
        property bool available: true
        signal toggled(bool on)
        width: parent ? parent.width : 0
        height: 44
        Text {
            x: 14; anchors.verticalCenter: parent.verticalCenter
            text: st.label; color: st.available ? AppColors.textPrimary : AppColors.textMuted; font.pixelSize: 13
        }
        Switch {
            id: toggle
            objectName: "switch-" + st.label
            anchors.right: parent.right; anchors.rightMargin: 6; anchors.verticalCenter: parent.verticalCenter
            checked: st.checked
            enabled: st.available
            // The row shows what is stored: the binding comes back after each
            // press, so a change the store refuses springs back.
            onToggled: {
                st.toggled(checked)
                checked = Qt.binding(() => st.checked)
            }
            indicator: Rectangle {
                implicitWidth: 36; implicitHeight: 20; radius: 10
                x: parent.leftPadding; y: (parent.height - height) / 2
                opacity: st.available ? 1 : 0.5
                color: parent.checked ? AppColors.accent : AppColors.surfaceOverlay
                border.color: parent.checked ? "transparent" : AppColors.border
                Rectangle {
                    x: parent.parent.checked ? parent.width - width - 3 : 3
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14; height: 14; radius: 7
                    color: parent.parent.checked ? AppColors.background : AppColors.textMuted
                    Behavior on x { NumberAnimation { duration: 120 } }
                }
            }
        }
    }
    component SliderTile: Item {
        id: sl
        property string label
        property string field
        property real value
        property real from
        property real to
        property int divisions: to - from
        property string unit
        property bool locked: false
        width: parent ? parent.width : 0
        height: 62
        Text { x: 14; y: 10; text: sl.label; color: AppColors.textPrimary; font.pixelSize: 13 }
        Text { anchors.right: parent.right; anchors.rightMargin: 14; y: 10; text: Math.round(sl.value) + sl.unit; color: AppColors.accent; font.pixelSize: 13; font.weight: Font.DemiBold }
        Slider {
            objectName: "slider-" + sl.field
            x: 6; y: 28; width: parent.width - 12
            from: sl.from; to: sl.to
            stepSize: (sl.to - sl.from) / sl.divisions
            snapMode: Slider.SnapAlways
            value: sl.value
            enabled: !sl.locked
            onMoved: settingsPage.setSlider(sl.field, value)
            background: Rectangle {
                x: parent.leftPadding; y: parent.topPadding + parent.availableHeight / 2 - height / 2
                width: parent.availableWidth; height: 4; radius: 2
                color: AppColors.surfaceOverlay
                Rectangle { width: parent.parent.visualPosition * parent.width; height: parent.height; radius: 2; color: AppColors.accent }
            }
            handle: Rectangle {
                x: parent.leftPadding + parent.visualPosition * (parent.availableWidth - width)
                y: parent.topPadding + parent.availableHeight / 2 - height / 2
                width: 16; height: 16; radius: 8
                color: AppColors.accent
                border.color: AppColors.background; border.width: 2
            }
        }
    }
    // A label and its value; a long value wraps onto more lines (the tile grows).
    component InfoTile: Item {
        id: tile
        property string label
        property string value
        width: parent ? parent.width : 0
        height: Math.max(36, tileValue.implicitHeight + 18)
        Text { id: tileLabel; x: 14; anchors.verticalCenter: parent.verticalCenter; text: tile.label; color: AppColors.textSecondary; font.pixelSize: 12; textFormat: Text.PlainText }
        Text {
            id: tileValue
            objectName: "infoValue"
            anchors.right: parent.right; anchors.rightMargin: 14; anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, tile.width - tileLabel.implicitWidth - 14 - 14 - 12)
            horizontalAlignment: Text.AlignRight; wrapMode: Text.Wrap
            text: tile.value; color: AppColors.textPrimary; font.pixelSize: 12; textFormat: Text.PlainText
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
                PageGlyph { name: "back"; size: 20; color: AppColors.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Settings"; color: AppColors.textPrimary; font.pixelSize: 18; font.weight: Font.Bold }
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
                        Text { anchors.centerIn: parent; text: settingsPage.initials; color: "black"; font.pixelSize: 15; font.weight: Font.Bold; textFormat: Text.PlainText }
                    }
                    Column {
                        anchors.left: avatar.right; anchors.leftMargin: 12; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { text: settingsPage.displayName; color: AppColors.textPrimary; font.pixelSize: 14; font.weight: Font.DemiBold; textFormat: Text.PlainText; elide: Text.ElideRight; width: parent.width }
                        Text { text: settingsPage.email; color: AppColors.textSecondary; font.pixelSize: 12; textFormat: Text.PlainText; elide: Text.ElideRight; width: parent.width }
                        Text { visible: text.length > 0; text: settingsPage.organizationName; color: AppColors.textMuted; font.pixelSize: 11; textFormat: Text.PlainText; elide: Text.ElideRight; width: parent.width }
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
                    Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: "Face Enrollment"; color: AppColors.textPrimary; font.pixelSize: 13 }
                    Button {
                        objectName: "enrollFaceButton"
                        anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        enabled: !privacy.isEnrolling
                        contentItem: Text { text: "Enroll"; color: AppColors.accent; font.pixelSize: 12; font.weight: Font.DemiBold }
                        onClicked: privacy.enrollFace()
                    }
                }
                Divider {}
                SwitchTile { label: "Application Usage"; checked: page.s.appUsageEnabled; onToggled: on => settingsPage.setSwitch("appUsageEnabled", on) }
                Divider {}
                SwitchTile { label: "URL Tracking"; checked: page.s.urlTrackingEnabled; onToggled: on => settingsPage.setSwitch("urlTrackingEnabled", on) }
            }
            Text {
                objectName: "privacyNote"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: privacy.hasConsented
                    ? "Each switch takes effect at once, also while a session runs."
                    : "Nothing is collected until you have made your choices in the privacy wizard, which opens before your first session."
                color: AppColors.textMuted; font.pixelSize: 11
            }

            SectionTitle { title: "Goals" }
            Card {
                SliderTile { label: "Daily Goal"; field: "dailyGoalHours"; value: page.s.dailyGoalHours; from: 1; to: 16; unit: "h" }
                Divider {}
                SliderTile { label: "Weekly Target"; field: "weeklyTargetHours"; value: page.s.weeklyTargetHours; from: 5; to: 80; divisions: 15; unit: "h" }
            }

            SectionTitle { title: "Idle Detection"; local: true }
            Card {
                SliderTile { label: "Idle Timeout"; field: "idleTimeoutMinutes"; value: page.s.idleTimeoutMinutes; from: 1; to: 30; unit: "min" }
                Divider {}
                Item {
                    width: parent.width; height: 48
                    Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: "On Idle"; color: AppColors.textPrimary; font.pixelSize: 13 }
                    ComboBox {
                        objectName: "idleActionField"
                        anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter
                        width: 140; height: 32
                        textRole: "text"; valueRole: "value"
                        model: [{ text: "Pause Timer", value: "pause" }, { text: "Stop Timer", value: "stop" }, { text: "Ask Me", value: "ask" }]
                        currentIndex: Math.max(0, ["pause", "stop", "ask"].indexOf(page.s.idleAction))
                        onActivated: settingsPage.setIdleAction(currentValue)
                        background: Rectangle { radius: 6; color: AppColors.surfaceRaised; border.color: AppColors.border }
                        contentItem: Text {
                            leftPadding: 10
                            text: parent.displayText; color: AppColors.textPrimary; font.pixelSize: 12
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }

            SectionTitle { title: "Screenshots"; local: true }
            Card {
                SliderTile {
                    label: "Capture Interval"; field: "screenshotIntervalMinutes"; from: 1; to: 30; unit: "min"
                    // The organisation's value wins, and the slider shows it.
                    locked: settingsPage.organizationCaptureMinutes > 0
                    value: locked ? settingsPage.organizationCaptureMinutes : page.s.screenshotIntervalMinutes
                }
                Text {
                    objectName: "organizationCaptureNote"
                    visible: text.length > 0
                    x: 14; width: parent.width - 28
                    bottomPadding: 10
                    text: settingsPage.organizationCaptureText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.textMuted
                    font.pixelSize: 11
                }
            }

            SectionTitle { title: "Pomodoro" }
            Card {
                SliderTile { label: "Work Duration"; field: "pomodoroWorkMinutes"; value: page.s.pomodoroWorkMinutes; from: 1; to: 60; divisions: 10; unit: "min" }
                Divider {}
                SliderTile { label: "Short Break"; field: "pomodoroShortBreakMinutes"; value: page.s.pomodoroShortBreakMinutes; from: 1; to: 30; unit: "min" }
                Divider {}
                SliderTile { label: "Long Break"; field: "pomodoroLongBreakMinutes"; value: page.s.pomodoroLongBreakMinutes; from: 1; to: 60; unit: "min" }
                Divider {}
                SliderTile { label: "Long Break After"; field: "pomodorosBeforeLongBreak"; value: page.s.pomodorosBeforeLongBreak; from: 2; to: 8; unit: " sessions" }
            }

            SectionTitle { title: "Break Reminders"; local: true }
            Card {
                SwitchTile { label: "Enable Break Reminders"; checked: page.s.breakReminderEnabled; onToggled: on => settingsPage.setSwitch("breakReminderEnabled", on) }
                Divider { visible: page.s.breakReminderEnabled }
                SliderTile {
                    objectName: "remindEveryRow"
                    visible: page.s.breakReminderEnabled
                    height: visible ? 62 : 0
                    label: "Remind Every"; field: "breakReminderIntervalMinutes"; value: page.s.breakReminderIntervalMinutes; from: 15; to: 120; divisions: 7; unit: "min"
                }
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Idle, screenshot, and break reminder settings are managed locally. Your organization may override these."
                color: AppColors.textMuted; font.pixelSize: 11
            }

            SectionTitle { title: "Keyboard Shortcuts" }
            Card {
                Repeater {
                    model: [["Command Palette", "Ctrl + K"], ["Toggle Timer", "Ctrl + Alt + T"], ["Start/Stop Timer", "Ctrl + Enter"],
                        ["Toggle Pomodoro", "Ctrl + Alt + P"], ["Toggle Focus", "Ctrl + Alt + F"], ["Mini Mode", "Ctrl + Alt + M"]]
                    InfoTile { required property var modelData; label: modelData[0]; value: modelData[1] }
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
                    Button {
                        objectName: "deviceRefresh"
                        anchors.centerIn: parent
                        flat: true
                        enabled: !settingsPage.deviceInfoLoading
                        contentItem: Row {
                            spacing: 6
                            BusyIndicator { visible: settingsPage.deviceInfoLoading; running: visible; width: 14; height: 14 }
                            PageGlyph { visible: !settingsPage.deviceInfoLoading; name: "refresh"; size: 14; color: AppColors.accent }
                            Text { text: settingsPage.deviceInfoLoading ? "Refreshing..." : "Refresh"; color: AppColors.accent; font.pixelSize: 12 }
                        }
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
                Button {
                    objectName: "resetButton"
                    Layout.fillWidth: true
                    text: "Reset Defaults"
                    palette.buttonText: AppColors.textSecondary
                    background: Rectangle { radius: 8; color: "transparent"; border.color: AppColors.border }
                    onClicked: settingsPage.askReset()
                }
                Button {
                    objectName: "signOutButton"
                    Layout.fillWidth: true
                    enabled: !settingsPage.isSigningOut
                    background: Rectangle { radius: 8; color: "transparent"; border.color: AppColors.error }
                    contentItem: Row {
                        spacing: 6
                        PageGlyph { name: "logout"; size: 16; color: AppColors.error; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Sign Out"; color: AppColors.error; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: settingsPage.askSignOut()
                }
            }
        }
    }
}
