import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import TalvoRododav

// The webcam identity check: one photo, or a skip with a reason. It answers
// once through `resolved` ({} once an answer is queued, null when closed);
// neither Escape nor a press outside closes it, and the urgent form has no
// close button at all.
Basic.Popup {
    id: dialog

    signal resolved(var result)

    property VerificationDialogController model: null
    property QtObject theme: AppTheme.current
    property bool _answered: false
    readonly property bool urgent: model ? model.urgent : false
    readonly property real restingY: parent ? Math.round((parent.height - height) / 2) : 0

    function answer(value) {
        if (_answered)
            return
        _answered = true
        resolved(value)
        close()
    }

    modal: true
    dim: true
    closePolicy: T.Popup.NoAutoClose
    padding: 0
    width: parent ? Math.min(400, parent.width - 32) : 400
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: restingY
    onClosed: if (!_answered) { _answered = true; resolved(null) }

    // Slides up into place from 30 % of its height below.
    enter: Transition {
        NumberAnimation {
            property: "y"
            from: dialog.restingY + dialog.height * 0.3
            to: dialog.restingY
            duration: 300
            easing.type: Easing.OutCubic
        }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic }
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.9) }

    Connections {
        target: dialog.model
        function onFinished(answered) { dialog.answer(answered ? ({}) : null) }
    }

    background: Rectangle {
        radius: 16
        color: dialog.theme.dialog
        border.width: 1
        border.color: dialog.urgent ? AppColors.withOpacity(AppColors.warning, 0.4)
                                    : dialog.theme.isDark ? AppColors.border : dialog.theme.divider
    }

    contentItem: Column {
        // Header.
        Item {
            width: parent.width
            height: 72
            Rectangle {
                width: 40
                height: 40
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                radius: 10
                color: dialog.urgent ? AppColors.withOpacity(AppColors.warning, 0.15) : AppColors.accentDim
                TalvoIcon {
                    objectName: "headerIcon"
                    anchors.centerIn: parent
                    name: "photo_camera"
                    size: 22
                    color: dialog.urgent ? AppColors.warning : AppColors.accent
                }
            }
            Column {
                x: 72
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                TalvoText {
                    objectName: "title"
                    theme: dialog.theme
                    role: "titleMedium"
                    font.weight: Font.DemiBold
                    text: dialog.model ? dialog.model.title : ""
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                TalvoText {
                    theme: dialog.theme
                    role: "bodySmall"
                    text: "Please verify your identity"
                }
            }
            TalvoIconButton {
                id: closeButton
                objectName: "closeButton"
                visible: !dialog.urgent
                enabled: dialog.model ? dialog.model.canClose : false
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Close verification dialog"
                glyph: "close"
                glyphSize: 18
                tint: dialog.theme.textSecondary
                onClicked: dialog.model.closeDialog()
            }
            Rectangle {
                objectName: "headerBorder"
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: dialog.urgent ? AppColors.withOpacity(AppColors.warning, 0.5)
                                     : dialog.theme.isDark ? AppColors.border : dialog.theme.divider
            }
        }

        // Camera area.
        Rectangle {
            objectName: "cameraArea"
            width: parent.width
            height: 200
            color: dialog.theme.isDark ? AppColors.background : dialog.theme.scaffoldBackground

            ConsentSpinner {
                objectName: "checkingSpinner"
                anchors.centerIn: parent
                visible: dialog.model ? dialog.model.checkingCamera : false
                size: 28
                color: AppColors.accent
            }
            Column {
                anchors.centerIn: parent
                spacing: 8
                visible: dialog.model ? !dialog.model.checkingCamera && !dialog.model.hasPhoto : false
                TalvoIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: dialog.model && dialog.model.cameraAvailable ? "photo_camera" : "videocam_off"
                    size: 48
                    color: dialog.model && dialog.model.cameraAvailable ? AppColors.withOpacity(AppColors.accent, 0.7) : AppColors.textMuted
                }
                TalvoText {
                    objectName: "cameraState"
                    anchors.horizontalCenter: parent.horizontalCenter
                    theme: dialog.theme
                    role: "bodySmall"
                    text: dialog.model && dialog.model.cameraAvailable ? "Camera ready" : "Camera unavailable"
                }
            }
            PhotoPreview {
                objectName: "photoPreview"
                anchors.fill: parent
                visible: dialog.model ? dialog.model.hasPhoto : false
                bytes: dialog.model ? dialog.model.photo : ""
            }
            Basic.ToolButton {
                id: discardButton
                objectName: "discardPhotoButton"
                visible: dialog.model ? dialog.model.hasPhoto : false
                enabled: dialog.model ? !dialog.model.answering : false
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
                width: 32
                height: 32
                Accessible.name: "Retake photo"
                onClicked: dialog.model.discardPhoto()
                background: Rectangle { radius: 16; color: Qt.rgba(0, 0, 0, 0.6) }
                contentItem: TalvoIcon {
                    name: "refresh"
                    size: 18
                    color: "#FFFFFF"
                }
            }
        }

        Column {
            width: parent.width
            padding: 20
            spacing: 14

            TalvoText {
                objectName: "statusLine"
                width: parent.width - 40
                theme: dialog.theme
                role: "bodySmall"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: !dialog.model ? dialog.theme.textSecondary
                     : dialog.model.statusTone === "captured" ? AppColors.accent
                     : dialog.model.statusTone === "noCamera" ? AppColors.warning : dialog.theme.textSecondary
                text: dialog.model ? dialog.model.statusText : ""
            }

            // The reasons for a skip, only while shown.
            Column {
                objectName: "skipPanel"
                visible: dialog.model ? dialog.model.skipPanelShown : false
                width: parent.width - 40
                spacing: 6
                TalvoText {
                    theme: dialog.theme
                    role: "labelMedium"
                    text: "Reason for skipping:"
                }
                Repeater {
                    model: dialog.model ? dialog.model.skipReasons : []
                    Rectangle {
                        id: reasonRow
                        required property string modelData
                        required property int index
                        readonly property bool chosen: dialog.model ? dialog.model.skipReason === modelData : false
                        objectName: "reason" + index
                        width: parent.width
                        height: 36
                        radius: 8
                        color: chosen ? AppColors.accentDim : "transparent"
                        border.width: 1
                        border.color: chosen ? AppColors.withOpacity(AppColors.accent, 0.5)
                                             : dialog.theme.isDark ? AppColors.border : dialog.theme.divider
                        Accessible.role: Accessible.RadioButton
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        Accessible.name: modelData
                        Accessible.onPressAction: dialog.model.chooseReason(modelData)
                        TalvoIcon {
                            id: radioMark
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: reasonRow.chosen ? "radio_button_checked" : "radio_button_unchecked"
                            size: 18
                            color: reasonRow.chosen ? AppColors.accent : AppColors.textMuted
                        }
                        TalvoText {
                            anchors.left: radioMark.right
                            anchors.leftMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            theme: dialog.theme
                            role: "bodyMedium"
                            lineHeight: 1.0
                            text: reasonRow.modelData
                        }
                        TapHandler { onTapped: dialog.model.chooseReason(reasonRow.modelData) }
                    }
                }
            }

            Item {
                width: parent.width - 40
                height: rightButton.implicitHeight
                ConsentActionButton {
                    objectName: "leftButton"
                    kind: "text"
                    theme: dialog.theme
                    label: dialog.model ? dialog.model.leftLabel : ""
                    dimmed: dialog.model ? dialog.model.leftDimmed : false
                    enabled: dialog.model ? dialog.model.leftEnabled : false
                    onClicked: dialog.model.pressLeft()
                }
                ConsentActionButton {
                    id: rightButton
                    objectName: "rightButton"
                    anchors.right: parent.right
                    kind: "filled"
                    theme: dialog.theme
                    iconName: dialog.model ? dialog.model.rightIcon : ""
                    busy: dialog.model ? dialog.model.rightBusy : false
                    label: dialog.model ? dialog.model.rightLabel : ""
                    enabled: dialog.model ? dialog.model.rightEnabled : false
                    onClicked: dialog.model.pressRight()
                }
            }
        }
    }
}
