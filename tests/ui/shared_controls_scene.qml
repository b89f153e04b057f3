import QtQuick
import TalvoRododav

// The shared controls in the dark (left) and the light (right) theme, with
// the toast overlay on top, for the GUI test and its screenshot.
ToastOverlay {
    id: scene
    width: 760
    height: 600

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
                width: parent.width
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
        }
    }

    Row {
        Panel { theme: AppTheme.dark(); suffix: "Dark" }
        Panel { theme: AppTheme.light(); suffix: "Light" }
    }
}
