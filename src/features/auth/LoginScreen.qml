import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Shapes
import QtQuick.Window
import TalvoRododav

// The page of "/login": its own title bar, the background grid and the
// sign-in card. The logic is LoginController's. The e-mail field holds the
// focus from the start, so a person can type at once.
FocusScope {
    id: screen
    objectName: "loginScreen"

    property QtObject theme: AppTheme.current
    readonly property alias controller: controller
    readonly property bool isDark: theme.isDark

    implicitWidth: 380
    implicitHeight: 680

    LoginController {
        id: controller
        container: AppContainer
    }

    // The button and Enter in either field.
    function handleLogin() {
        if (controller.isBusy)
            return
        const emailValid = emailField.validate()
        const passwordValid = passwordField.validate()
        if (!emailValid || !passwordValid)
            return
        controller.submit(emailField.text, passwordField.text)
    }

    focus: true
    Component.onCompleted: emailField.input.focus = true

    Rectangle {
        anchors.fill: parent
        color: screen.theme.scaffoldBackground
    }

    // A faint grid every 40 px; in the dark theme two accent glows. Drawn
    // once into a layer: with the software renderer, every frame of the
    // card's fade would otherwise draw each translucent line and glow again.
    Item {
        id: background
        anchors.fill: parent
        clip: true
        layer.enabled: true
        readonly property color line: screen.isDark ? Qt.rgba(1, 1, 1, 0.035) : Qt.rgba(0, 0, 0, 0.045)

        Repeater {
            model: Math.ceil(background.width / 40)
            Rectangle { x: index * 40; width: 1; height: background.height; color: background.line }
        }
        Repeater {
            model: Math.ceil(background.height / 40)
            Rectangle { y: index * 40; height: 1; width: background.width; color: background.line }
        }
        Repeater {
            model: screen.isDark ? [Qt.point(0.1, 0.12), Qt.point(0.9, 0.88)] : []
            Shape {
                readonly property real radius: Math.max(background.width, background.height) * 0.45
                x: modelData.x * background.width - radius
                y: modelData.y * background.height - radius
                width: radius * 2
                height: radius * 2
                ShapePath {
                    strokeWidth: -1
                    startX: 0; startY: 0
                    fillGradient: RadialGradient {
                        centerX: radius; centerY: radius; centerRadius: radius
                        focalX: radius; focalY: radius
                        GradientStop { position: 0; color: AppColors.withOpacity(AppColors.accent, 0.10) }
                        GradientStop { position: 1; color: "transparent" }
                    }
                    PathLine { x: radius * 2; y: 0 }
                    PathLine { x: radius * 2; y: radius * 2 }
                    PathLine { x: 0; y: radius * 2 }
                    PathLine { x: 0; y: 0 }
                }
            }
        }
    }

    // Title bar: drag anywhere to move the window; minimise and close.
    Item {
        id: titleBar
        objectName: "titleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 36
        z: 2

        DragHandler {
            target: null
            onActiveChanged: if (active && screen.Window.window) screen.Window.window.startSystemMove()
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Repeater {
                model: [
                    { name: "minimiseButton", icon: "remove", danger: false },
                    { name: "closeButton", icon: "close", danger: true }
                ]
                Basic.AbstractButton {
                    id: windowButton
                    objectName: modelData.name
                    width: 32
                    height: 26
                    hoverEnabled: true
                    focusPolicy: Qt.NoFocus
                    Accessible.name: modelData.danger ? "Close" : "Minimise"
                    background: Rectangle {
                        radius: 6
                        color: !windowButton.hovered ? "transparent"
                               : modelData.danger ? AppColors.withOpacity(AppColors.error, 0.85)
                               : AppColors.withOpacity(screen.theme.textMain, 0.08)
                    }
                    contentItem: TalvoIcon {
                        name: modelData.icon
                        size: 16
                        color: windowButton.hovered && modelData.danger ? "#FFFFFF" : screen.theme.textSecondary
                    }
                    onClicked: {
                        if (modelData.danger)
                            controller.closeApplication()
                        else if (screen.Window.window)
                            screen.Window.window.showMinimized()
                    }
                }
            }
        }
    }

    Flickable {
        id: scroller
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, card.y + card.height + 24)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            width: scroller.width
            height: scroller.contentHeight

            Rectangle {
                id: card
                objectName: "signInCard"
                // Centred by its height without the error box, which then
                // grows the card downwards: the card stays where it is when
                // a message appears.
                readonly property real restingHeight: height - (errorBox.visible ? errorBox.height + content.spacing : 0)
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(24, Math.round((scroller.height - restingHeight) / 2))
                width: Math.min(parent.width - 40, 360)
                height: content.implicitHeight + 56
                radius: 16
                color: screen.isDark ? AppColors.withOpacity(AppColors.surface, 0.82) : Qt.rgba(1, 1, 1, 0.92)
                border.width: 1
                border.color: screen.isDark ? AppColors.withOpacity(AppColors.border, 0.9) : screen.theme.divider
                opacity: 0
                Component.onCompleted: opacity = 1
                Behavior on opacity { NumberAnimation { duration: 400; easing.type: Easing.OutCubic } }
                // While it fades the card is one picture whose opacity changes,
                // not its every control drawn again per frame.
                layer.enabled: opacity < 1

                Column {
                    id: content
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 28
                    spacing: 16

                    Column {
                        width: parent.width
                        spacing: 6

                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 64
                            height: 64
                            radius: 16
                            color: screen.isDark ? AppColors.accentDim : AppColors.withOpacity(AppColors.accent, 0.12)
                            Image {
                                anchors.centerIn: parent
                                width: 40
                                height: 40
                                source: "qrc:/assets/talvo-app-icon.png"
                                sourceSize: Qt.size(80, 80)
                                smooth: true
                            }
                        }
                        Item { width: 1; height: 8 }
                        TalvoText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            role: "headlineMedium"
                            theme: screen.theme
                            text: "Talvo Rododav"
                        }
                        TalvoText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            role: "bodyMedium"
                            theme: screen.theme
                            color: screen.theme.textSecondary
                            text: "Sign in to start tracking"
                        }
                    }

                    Rectangle {
                        id: errorBox
                        objectName: "errorBox"
                        width: parent.width
                        visible: controller.hasError
                        height: visible ? errorRow.implicitHeight + 24 : 0
                        radius: 10
                        color: AppColors.withOpacity(screen.theme.error, 0.10)
                        border.width: 1
                        border.color: AppColors.withOpacity(screen.theme.error, 0.30)
                        transform: Translate { id: errorSlide }
                        onVisibleChanged: if (visible) errorAppear.restart()

                        ParallelAnimation {
                            id: errorAppear
                            NumberAnimation { target: errorBox; property: "opacity"; from: 0; to: 1; duration: 250 }
                            NumberAnimation { target: errorSlide; property: "y"; from: -8; to: 0; duration: 250; easing.type: Easing.OutCubic }
                        }

                        Row {
                            id: errorRow
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.margins: 12
                            spacing: 8
                            TalvoIcon { name: "error"; size: 18; color: screen.theme.error }
                            TalvoText {
                                objectName: "errorBoxText"
                                width: errorRow.width - 26
                                role: "bodySmall"
                                theme: screen.theme
                                color: screen.theme.error
                                wrapMode: Text.Wrap
                                text: controller.errorText
                            }
                        }
                    }

                    TalvoTextField {
                        id: emailField
                        objectName: "emailField"
                        width: parent.width
                        theme: screen.theme
                        hint: "Email address"
                        keyboardType: "email"
                        reserveErrorSpace: true
                        validator: (text) => AppValidators.signInEmail(text)
                        onSubmitted: screen.handleLogin()
                    }

                    TalvoTextField {
                        id: passwordField
                        objectName: "passwordField"
                        width: parent.width
                        theme: screen.theme
                        hint: "Password"
                        isPassword: true
                        reserveErrorSpace: true
                        validator: (text) => AppValidators.signInPassword(text)
                        onSubmitted: screen.handleLogin()
                    }

                    Item {
                        width: parent.width
                        height: forgot.implicitHeight

                        Basic.AbstractButton {
                            id: forgot
                            objectName: "forgotPassword"
                            anchors.right: parent.right
                            focusPolicy: Qt.NoFocus
                            hoverEnabled: true
                            padding: 2
                            contentItem: TalvoText {
                                text: "Forgot password?"
                                color: AppColors.accent
                                font.pixelSize: 13
                                font.weight: 500
                                font.letterSpacing: 0.2
                                font.underline: forgot.hovered
                            }
                            onClicked: controller.openForgotPassword()
                        }
                    }

                    TalvoButton {
                        id: signInButton
                        objectName: "signInButton"
                        width: parent.width
                        theme: screen.theme
                        label: "Sign In"
                        isLoading: controller.isLoading
                        pressAction: screen.handleLogin
                        Keys.onReturnPressed: screen.handleLogin()
                        Keys.onEnterPressed: screen.handleLogin()
                    }
                }
            }
        }
    }
}
