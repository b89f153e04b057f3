import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Shapes
import QtQuick.Templates as T
import TalvoRododav

// The face enrollment page, full-screen over the window: instructions, the
// capture and the review of one reference photo, which is shown from memory.
// It answers once through `resolved` (true when it ended with a result).
Basic.Popup {
    id: page

    signal resolved(var result)

    property EnrollmentController model: null
    property QtObject theme: AppTheme.current
    property bool _answered: false
    readonly property string phase: model ? model.phaseName : "instructions"

    function answer(value) {
        if (_answered)
            return
        _answered = true
        resolved(value)
        close()
    }

    modal: true
    closePolicy: T.Popup.NoAutoClose
    x: 0
    y: 0
    width: parent ? parent.width : 480
    height: parent ? parent.height : 680
    padding: 0
    onClosed: if (!_answered) { _answered = true; resolved(undefined) }

    Connections {
        target: page.model
        function onFinished() { page.answer(true) }
    }

    background: Rectangle { color: page.theme.scaffoldBackground }

    contentItem: Item {
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 20

            // Header, on every phase.
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Rectangle {
                    width: 40
                    height: 40
                    radius: 10
                    color: AppColors.accentDim
                    TalvoIcon {
                        anchors.centerIn: parent
                        name: "face"
                        size: 22
                        color: AppColors.accent
                    }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    TalvoText {
                        theme: page.theme
                        role: "titleMedium"
                        font.weight: Font.DemiBold
                        text: "Face Enrollment"
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    TalvoText {
                        theme: page.theme
                        role: "bodySmall"
                        text: "One-time setup for identity verification"
                    }
                }
                Row {
                    spacing: 6
                    Repeater {
                        model: 3
                        Rectangle {
                            required property int index
                            objectName: "phaseDot" + index
                            width: 8
                            height: 8
                            radius: 4
                            color: page.model && index <= page.model.phase ? AppColors.accent
                                                       : page.theme.isDark ? AppColors.surfaceOverlay : page.theme.divider
                        }
                    }
                }
            }

            // Instructions.
            Flickable {
                id: instructions
                objectName: "instructionsPhase"
                visible: page.phase === "instructions"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: width
                contentHeight: instructionsColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // While the explanation is taller than its room its scroll bar stays on screen.
                Basic.ScrollBar.vertical: Basic.ScrollBar {
                    policy: instructions.contentHeight > instructions.height + 1 ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff
                }

                Column {
                    id: instructionsColumn
                    width: instructions.width
                    spacing: 16

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 88
                        height: 88
                        radius: 44
                        color: AppColors.accentDim
                        border.width: 1
                        border.color: AppColors.withOpacity(AppColors.accent, 0.4)
                        TalvoIcon {
                            anchors.centerIn: parent
                            name: "face"
                            size: 48
                            color: AppColors.accent
                        }
                    }
                    TalvoText {
                        theme: page.theme
                        role: "titleMedium"
                        font.weight: Font.DemiBold
                        text: "Why we need your photo"
                    }
                    TalvoText {
                        width: parent.width
                        theme: page.theme
                        role: "bodyMedium"
                        color: page.theme.textSecondary
                        wrapMode: Text.Wrap
                        text: "Talvo Connect periodically takes a webcam photo during tracked sessions to verify presence. Your reference photo lets the system automatically confirm that it's you \u2014 keeping your productivity record accurate."
                    }
                    TalvoText {
                        theme: page.theme
                        role: "titleMedium"
                        font.weight: Font.DemiBold
                        text: "Tips for a good reference photo"
                    }
                    Column {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: [
                                { icon: "wb_sunny", text: "Face the light \u2014 avoid backlighting" },
                                { icon: "crop_free", text: "Keep your full face centred in frame" },
                                { icon: "do_not_disturb_on", text: "Remove sunglasses or face coverings" },
                                { icon: "sentiment_neutral", text: "Neutral expression works best" }
                            ]
                            Row {
                                required property var modelData
                                spacing: 10
                                TalvoIcon {
                                    name: modelData.icon
                                    size: 18
                                    color: AppColors.accent
                                }
                                TalvoText {
                                    objectName: "tip"
                                    anchors.verticalCenter: parent.verticalCenter
                                    theme: page.theme
                                    role: "bodyMedium"
                                    text: modelData.text
                                }
                            }
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: noteText.implicitHeight + 24
                        radius: 10
                        color: page.theme.isDark ? AppColors.surfaceRaised : page.theme.card
                        border.width: 1
                        border.color: page.theme.isDark ? AppColors.border : page.theme.divider
                        TalvoIcon {
                            id: lockIcon
                            x: 12
                            y: 12
                            name: "lock"
                            size: 16
                            color: AppColors.textMuted
                        }
                        TalvoText {
                            id: noteText
                            objectName: "privacyNote"
                            anchors.left: lockIcon.right
                            anchors.leftMargin: 10
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            y: 12
                            theme: page.theme
                            role: "bodySmall"
                            wrapMode: Text.Wrap
                            text: "Your photo goes to your organization's server over an encrypted connection (TLS) and is not kept on this computer. Your administrator can view your verification records."
                        }
                    }
                }
            }

            // Under the explanation, always in view at the window's size.
            RowLayout {
                visible: page.phase === "instructions"
                Layout.fillWidth: true
                spacing: 12
                ConsentActionButton {
                    objectName: "skipButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    kind: "outlined"
                    theme: page.theme
                    label: "Skip for now"
                    onClicked: page.model.skip()
                }
                ConsentActionButton {
                    objectName: "takePhotoButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    kind: "filled"
                    theme: page.theme
                    iconName: "photo_camera"
                    label: "Take reference photo"
                    onClicked: page.model.takeReferencePhoto()
                }
            }

            // Capture.
            Rectangle {
                objectName: "captureArea"
                visible: page.phase === "capture"
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 12
                color: page.theme.isDark ? AppColors.surface : page.theme.card
                border.width: 1
                border.color: page.theme.isDark ? AppColors.border : page.theme.divider

                Shape {
                    anchors.centerIn: parent
                    width: 180
                    height: 220
                    layer.enabled: true
                    layer.samples: 4
                    ShapePath {
                        strokeWidth: 2
                        strokeColor: page.model && page.model.cameraAvailable ? AppColors.withOpacity(AppColors.accent, 0.5)
                                                                              : AppColors.textMuted
                        fillColor: "transparent"
                        PathAngleArc {
                            centerX: 90; centerY: 110
                            radiusX: 89; radiusY: 109
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    TalvoIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: page.model && page.model.cameraAvailable ? "face" : "videocam_off"
                        size: 40
                        color: page.model && page.model.cameraAvailable ? AppColors.withOpacity(AppColors.accent, 0.7) : AppColors.warning
                    }
                    TalvoText {
                        objectName: "cameraHint"
                        anchors.horizontalCenter: parent.horizontalCenter
                        theme: page.theme
                        role: "bodySmall"
                        color: page.model && page.model.cameraAvailable ? page.theme.textSecondary : AppColors.warning
                        text: page.model && page.model.cameraAvailable ? "Centre your face in the oval" : "No camera detected"
                    }
                }
            }

            // Review: the photo from memory.
            Item {
                objectName: "reviewArea"
                visible: page.phase === "review"
                Layout.fillWidth: true
                Layout.fillHeight: true

                PhotoPreview {
                    id: preview
                    objectName: "photoPreview"
                    anchors.fill: parent
                    radius: 12
                    bytes: page.model ? page.model.photo : ""
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 64
                    radius: 12
                    gradient: Gradient {
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.75) }
                    }
                    TalvoText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 14
                        theme: AppTheme.dark()
                        role: "bodySmall"
                        color: "#FFFFFF"
                        text: "Is your face clearly visible and well-lit?"
                    }
                }
            }

            ConsentErrorBox {
                objectName: "errorBox"
                Layout.fillWidth: true
                visible: page.phase !== "instructions" && message.length > 0
                theme: page.theme
                message: page.model ? page.model.error : ""
            }

            RowLayout {
                visible: page.phase === "capture"
                Layout.fillWidth: true
                spacing: 12
                ConsentActionButton {
                    objectName: "backButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    kind: "outlined"
                    theme: page.theme
                    label: "Back"
                    onClicked: page.model.back()
                }
                ConsentActionButton {
                    objectName: "captureButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    kind: "filled"
                    theme: page.theme
                    iconName: "photo_camera"
                    busy: page.model ? page.model.capturing : false
                    label: page.model ? page.model.captureLabel : ""
                    enabled: page.model ? page.model.canCapture : false
                    onClicked: page.model.startCapture()
                }
            }

            RowLayout {
                visible: page.phase === "review"
                Layout.fillWidth: true
                spacing: 12
                ConsentActionButton {
                    objectName: "retakeButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    kind: "outlined"
                    theme: page.theme
                    iconName: "refresh"
                    label: "Retake"
                    enabled: page.model ? !page.model.uploading : false
                    onClicked: page.model.retake()
                }
                ConsentActionButton {
                    objectName: "usePhotoButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    kind: "filled"
                    theme: page.theme
                    iconName: "check"
                    busy: page.model ? page.model.uploading : false
                    label: page.model ? page.model.uploadLabel : ""
                    enabled: page.model ? !page.model.uploading : false
                    onClicked: page.model.usePhoto()
                }
            }
        }
    }
}
