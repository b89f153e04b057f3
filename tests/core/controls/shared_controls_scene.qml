import QtQuick
import QtQuick.Controls.Basic
import TalvoRododav

// The shared controls in the dark (left) and the light (right) theme, with
// the toast overlay on top, for the GUI test and its screenshot.
ToastOverlay {
    id: scene
    width: 760
    height: 1240

    component Panel: Rectangle {
        id: panel
        property QtObject theme
        property string suffix
        width: 380
        height: scene.height
        color: theme.scaffoldBackground

        Column {
            x: 24
            y: 120
            width: parent.width - 48
            spacing: 16

            TalvoText { theme: panel.theme; role: "headlineSmall"; text: panel.theme.isDark ? "Dark theme" : "Light theme" }
            TalvoText { theme: panel.theme; role: "bodySmall"; text: "Sign in to start tracking" }

            TalvoTextField {
                objectName: "email" + panel.suffix
                width: parent.width
                theme: panel.theme
                hint: "Email"
                keyboardType: "email"
                validator: text => AppValidators.signInEmail(text)
            }
            TalvoTextField {
                objectName: "password" + panel.suffix
                width: parent.width
                theme: panel.theme
                hint: "Password"
                isPassword: true
                text: "secret"
                validator: text => AppValidators.signInPassword(text)
            }
            TalvoButton {
                objectName: "signIn" + panel.suffix
                theme: panel.theme
                label: "Sign In"
                property int presses: 0
                pressAction: () => presses++
            }
            TalvoButton {
                objectName: "busy" + panel.suffix
                width: parent.width
                theme: panel.theme
                label: "Sign In"
                isLoading: true
                property int presses: 0
                pressAction: () => presses++
            }
            TalvoButton {
                objectName: "disabled" + panel.suffix
                width: parent.width
                theme: panel.theme
                label: "Unavailable"
            }
            TalvoText { theme: panel.theme; role: "labelSmall"; text: "LABEL SMALL" }

            TalvoCard {
                objectName: "card" + panel.suffix
                theme: panel.theme
                width: parent.width
                padding: 12
                Column {
                    width: parent.width - 24
                    spacing: 8
                    TalvoSwitch { theme: panel.theme; text: "Screenshots"; checked: true }
                    TalvoSwitch { theme: panel.theme; text: "Webcam"; checked: false }
                    TalvoDivider { objectName: "divider" + panel.suffix; theme: panel.theme; width: parent.width }
                    TalvoSlider { theme: panel.theme; width: parent.width; value: 0.6 }
                }
            }
            TalvoCard {
                objectName: "tileCard" + panel.suffix
                theme: panel.theme
                width: parent.width
                TalvoSwitchTile {
                    objectName: "switchTile" + panel.suffix
                    theme: panel.theme
                    label: "Break Reminders"
                    // What a store holds and whether it takes a change.
                    property bool stored: false
                    property bool accepts: true
                    property int toggles: 0
                    checked: stored
                    onToggled: on => { toggles++; if (accepts) stored = on }
                }
                TalvoDivider { objectName: "tileDivider" + panel.suffix; theme: panel.theme }
                TalvoSliderTile {
                    objectName: "sliderTile" + panel.suffix
                    theme: panel.theme
                    label: "Remind Every"
                    from: 15; to: 120; divisions: 7; unit: "min"
                    property real stored: 30
                    property var moves: []
                    value: stored
                    onMoved: v => { moves = moves.concat([v]); stored = v }
                }
                TalvoDivider { theme: panel.theme }
                TalvoSwitchTile {
                    objectName: "unavailableTile" + panel.suffix
                    theme: panel.theme
                    label: "Webcam Verification"
                    available: false
                    checked: true
                    property int toggles: 0
                    onToggled: toggles++
                }
            }
            Row {
                spacing: 8
                TalvoIconButton {
                    objectName: "iconButton" + panel.suffix
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: "refresh"
                    tip: "Refresh"
                    property int presses: 0
                    onClicked: presses++
                }
                TalvoIconButton {
                    objectName: "tintedIconButton" + panel.suffix
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: "timer"
                    tint: AppColors.accent
                    tinted: true
                    radius: 14
                }
                TalvoDialogButton {
                    objectName: "iconAction" + panel.suffix
                    theme: panel.theme
                    glyph: "logout"
                    kind: "destructive"
                    label: "Sign Out"
                    property int presses: 0
                    onClicked: presses++
                }
                TalvoDialogButton {
                    objectName: "busyAction" + panel.suffix
                    theme: panel.theme
                    glyph: "refresh"
                    busy: true
                    label: "Refreshing..."
                }
            }
            TalvoComboBox {
                objectName: "comboBox" + panel.suffix
                theme: panel.theme
                width: parent.width
                label: "Project"
                showDots: true
                firstIsNone: false
                textRole: "name"
                model: [{ id: "p1", name: "Website", color: "#58A6FF" }, { id: "p2", name: "Mobile App", color: "#F85149" }]
                currentIndex: 0
            }
            TalvoComboBox {
                objectName: "comboModel" + panel.suffix
                theme: panel.theme
                width: parent.width
                label: "Project"
                showDots: true
                firstIsNone: false
                textRole: "name"
                model: ListModel {
                    ListElement { name: "Website"; color: "#58A6FF" }
                    ListElement { name: "Mobile App"; color: "#F85149" }
                }
                currentIndex: 0
            }
            Row {
                spacing: 24
                TalvoClockText {
                    objectName: "clock" + panel.suffix
                    text: "01:02:05"
                    color: panel.theme.textMain
                    pixelSize: 20
                }
                TalvoClockText {
                    objectName: "narrowClock" + panel.suffix
                    text: "01:02:05"
                    color: panel.theme.textMain
                    pixelSize: 20
                    weight: Font.DemiBold
                    separatorShare: 0.55
                }
            }
            Item {
                width: parent.width
                height: 60
                Flickable {
                    id: list
                    anchors.fill: parent
                    contentHeight: 200
                    clip: true
                    TalvoText { theme: panel.theme; text: "Scrolling text"; y: 4 }
                    ScrollBar.vertical: TalvoScrollBar { theme: panel.theme; policy: ScrollBar.AlwaysOn }
                }
                TalvoToolTip {
                    theme: panel.theme
                    text: "Start or stop the timer"
                    visible: true
                    closePolicy: Popup.NoAutoClose
                    timeout: -1
                    x: 110
                    y: 4
                }
            }
        }
    }

    // The theme the views draw with, following the desktop's setting.
    Rectangle {
        objectName: "currentTheme"
        width: 1
        height: 1
        visible: false
        color: AppTheme.current.scaffoldBackground
    }

    Row {
        Panel { theme: AppTheme.dark(); suffix: "Dark" }
        Panel { theme: AppTheme.light(); suffix: "Light" }
    }
}
