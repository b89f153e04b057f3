import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// A text input that shows its own validation message and can hide a password.
// It validates when the form asks (validate()), and again on every edit
// while it shows a message.
Item {
    id: field

    property alias text: input.text
    property string hint: ""
    property string keyboardType: "text"   // "text" or "email"
    property var validator: null           // text -> message, or "" / null when valid
    property bool isPassword: false
    property QtObject theme: AppTheme.current
    property string errorMessage: ""
    // Keeps the message's line even while there is none, so a form does not
    // move when a message appears.
    property bool reserveErrorSpace: false
    property bool _obscureText: false

    readonly property bool hasError: errorMessage.length > 0
    readonly property alias input: input

    signal submitted(string text)

    // Runs the validator; true when the text is valid.
    function validate() {
        const message = validator ? validator(input.text) : ""
        errorMessage = message ? message : ""
        return !hasError
    }

    Component.onCompleted: _obscureText = isPassword

    implicitWidth: 280
    implicitHeight: input.implicitHeight + (hasError || reserveErrorSpace ? errorRow.height + 6 : 0)

    Basic.TextField {
        id: input
        objectName: "input"
        anchors.left: parent.left
        anchors.right: parent.right
        leftPadding: 16
        rightPadding: field.isPassword ? 16 + 18 + 12 : 16
        topPadding: 14
        bottomPadding: 14
        placeholderText: field.hint
        placeholderTextColor: field.theme.textSecondary
        color: field.theme.textMain
        selectionColor: AppColors.withOpacity(AppColors.accent, 0.35)
        selectedTextColor: field.theme.textMain
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.letterSpacing: -0.2
        echoMode: field._obscureText ? TextInput.Password : TextInput.Normal
        inputMethodHints: field.keyboardType === "email" ? Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase : Qt.ImhNone
        onTextEdited: if (field.hasError) field.validate()
        onAccepted: field.submitted(text)

        // The caret blinks for eight seconds after the focus comes or the
        // caret moves, then stays lit: a window left alone draws nothing.
        cursorDelegate: Rectangle {
            id: caret
            width: 2
            color: field.theme.textMain
            visible: input.cursorVisible
            Timer {
                id: blink
                property int ticks: 0
                interval: 500
                repeat: true
                running: input.activeFocus
                onRunningChanged: { ticks = 0; caret.opacity = 1 }
                onTriggered: {
                    caret.opacity = caret.opacity > 0 ? 0 : 1
                    if (++ticks >= 16) {
                        stop()
                        caret.opacity = 1
                    }
                }
            }
            Connections {
                target: input
                function onCursorPositionChanged() { if (input.activeFocus) { blink.ticks = 0; caret.opacity = 1; blink.restart() } }
            }
        }

        background: Rectangle {
            radius: 12
            color: field.theme.inputFill
            border.width: input.activeFocus ? 2 : 1
            border.color: field.hasError
                          ? (input.activeFocus ? field.theme.error : AppColors.withOpacity(field.theme.error, 0.5))
                          : (input.activeFocus ? AppColors.accent : field.theme.inputBorder)
        }

        Item {
            id: eyeButton
            objectName: "eyeButton"
            visible: field.isPassword
            width: 18
            height: 18
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter

            TalvoIcon {
                anchors.centerIn: parent
                name: field._obscureText ? "visibility_off" : "visibility"
                size: 18
                color: field.theme.primary
            }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.PointingHandCursor
                onClicked: field._obscureText = !field._obscureText
            }
        }
    }

    Row {
        id: errorRow
        objectName: "errorRow"
        visible: field.hasError
        anchors.top: input.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        spacing: 6

        TalvoIcon {
            name: "error"
            size: 14
            color: field.theme.error
            anchors.verticalCenter: parent.verticalCenter
        }
        TalvoText {
            objectName: "errorText"
            role: "labelSmall"
            theme: field.theme
            color: field.theme.error
            text: field.errorMessage
            anchors.verticalCenter: parent.verticalCenter
        }

        transform: Translate { id: slide; y: 0 }
        onVisibleChanged: if (visible) appear.restart()
        ParallelAnimation {
            id: appear
            NumberAnimation { target: errorRow; property: "opacity"; from: 0; to: 1; duration: 200 }
            NumberAnimation { target: slide; property: "y"; from: -0.2 * errorRow.height; to: 0; duration: 200 }
        }
    }
}
