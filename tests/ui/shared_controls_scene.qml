import QtQuick
import QtQuick.Controls.Basic
import TalvoRododav

// The shared controls in the dark (left) and the light (right) theme, with
// the toast overlay on top, for the GUI test and its screenshot.
ToastOverlay {
    id: scene
    width: 760
    height: 900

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
                height: cardColumn.implicitHeight + 24
                Column {
                    id: cardColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    TalvoSwitch { theme: panel.theme; text: "Screenshots"; checked: true }
                    TalvoSwitch { theme: panel.theme; text: "Webcam"; checked: false }
                    TalvoDivider { objectName: "divider" + panel.suffix; theme: panel.theme; width: parent.width }
                    TalvoSlider { theme: panel.theme; width: parent.width; value: 0.6 }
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

    Row {
        Panel { theme: AppTheme.dark(); suffix: "Dark" }
        Panel { theme: AppTheme.light(); suffix: "Light" }
    }
}
