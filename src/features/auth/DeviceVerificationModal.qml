import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import TalvoRododav

// The new-device confirmation, a dialog of the window's dialog host that a
// tap outside does not close. Resolves once: true when the server reported
// the device trusted, false for "Cancel".
Basic.Popup {
    id: dialog
    objectName: "deviceVerification"

    signal resolved(var result)
    property var deliveredTo: undefined
    property string deviceId: ""
    property string verificationId: ""
    property bool _resolved: false
    readonly property alias model: verification
    readonly property alias codeField: codeField

    function resolveOnce(result) {
        if (_resolved)
            return
        _resolved = true
        resolved(result)
        close()
    }

    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 24
    width: Math.min(360, (parent ? parent.width : 360) - 32)
    closePolicy: T.Popup.NoAutoClose
    onOpened: codeField.forceActiveFocus()
    Component.onCompleted: open()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.7) }

    DeviceVerificationController {
        id: verification
        container: AppContainer
        deliveredTo: dialog.deliveredTo
        deviceId: dialog.deviceId
        verificationId: dialog.verificationId
        onFinished: (trusted) => dialog.resolveOnce(trusted)
        // The field is disabled while verifying; give it the focus back.
        onFlagsChanged: if (fieldEnabled) codeField.forceActiveFocus()
    }

    background: Rectangle {
        color: AppColors.surface
        radius: 12
        border.width: 1
        border.color: AppColors.border
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            spacing: 10
            TalvoIcon { name: "shield"; size: 24; color: AppColors.accent }
            TalvoText {
                Layout.fillWidth: true
                text: "Confirm this device"
                color: AppColors.textPrimary
                font.pixelSize: 16
                font.weight: 600
                font.letterSpacing: -0.3
            }
        }

        TalvoText {
            objectName: "devicePrompt"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: verification.prompt
            color: AppColors.textSecondary
            font.pixelSize: 13
            lineHeight: 1.5
        }

        Basic.TextField {
            id: codeField
            objectName: "codeField"
            Layout.fillWidth: true
            enabled: verification.fieldEnabled
            horizontalAlignment: TextInput.AlignHCenter
            placeholderText: "\u2022 \u2022 \u2022 \u2022 \u2022 \u2022"
            placeholderTextColor: AppColors.textMuted
            color: AppColors.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 26
            font.weight: 600
            font.letterSpacing: 8
            inputMethodHints: Qt.ImhDigitsOnly
            topPadding: 12
            bottomPadding: 12
            selectionColor: AppColors.withOpacity(AppColors.accent, 0.35)
            // Digits only, at most six, also for a paste.
            onTextEdited: {
                const kept = verification.filterCode(text)
                if (kept !== text)
                    text = kept
            }
            onAccepted: verification.submit(text)
            background: Rectangle {
                radius: 12
                color: AppColors.surfaceRaised
                opacity: codeField.enabled ? 1 : 0.6
                border.width: codeField.activeFocus ? 2 : 1
                border.color: codeField.activeFocus ? AppColors.accent : AppColors.border
            }
        }

        TalvoText {
            objectName: "deviceError"
            Layout.fillWidth: true
            visible: verification.error.length > 0
            wrapMode: Text.Wrap
            text: verification.error
            color: AppColors.error
            font.pixelSize: 12
        }
        TalvoText {
            objectName: "deviceInfo"
            Layout.fillWidth: true
            visible: verification.info.length > 0
            wrapMode: Text.Wrap
            text: verification.info
            color: AppColors.accent
            font.pixelSize: 12
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Basic.AbstractButton {
                id: resendButton
                objectName: "resendButton"
                enabled: verification.canResend
                focusPolicy: Qt.TabFocus
                padding: 6
                contentItem: TalvoText {
                    text: verification.resendLabel
                    color: resendButton.enabled ? AppColors.accent : AppColors.textMuted
                    font.pixelSize: 13
                    font.weight: 500
                    font.letterSpacing: 0.2
                }
                onClicked: verification.resend()
            }
            Item { Layout.fillWidth: true }
            Basic.AbstractButton {
                id: cancelButton
                objectName: "cancelButton"
                enabled: verification.canCancel
                focusPolicy: Qt.TabFocus
                padding: 8
                contentItem: TalvoText {
                    text: "Cancel"
                    color: cancelButton.enabled ? AppColors.textSecondary : AppColors.textMuted
                    font.pixelSize: 13
                    font.weight: 500
                }
                onClicked: verification.cancel()
            }
            Basic.AbstractButton {
                id: verifyButton
                objectName: "verifyButton"
                enabled: verification.canVerify
                focusPolicy: Qt.TabFocus
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                bottomPadding: 8
                background: Rectangle {
                    radius: 8
                    color: verifyButton.enabled ? AppColors.accent : AppColors.surfaceRaised
                }
                contentItem: TalvoText {
                    text: verification.verifyLabel
                    color: verifyButton.enabled ? AppColors.background : AppColors.textMuted
                    font.pixelSize: 13
                    font.weight: 600
                    font.letterSpacing: 0.3
                }
                onClicked: verification.submit(codeField.text)
            }
        }
    }
}
