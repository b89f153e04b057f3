import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import TalvoRododav

// The consent wizard: five steps, one per kind of data, over a black
// backdrop. It answers once through `resolved` (true when the consent was
// stored); the user must finish it, so neither Escape nor a press outside
// closes it.
Basic.Popup {
    id: wizard
    objectName: "consentWizard"

    signal resolved(var result)

    property ConsentWizardController model: null
    property QtObject theme: AppTheme.current
    property bool _answered: false

    function answer(value) {
        if (_answered)
            return
        _answered = true
        resolved(value)
        close()
    }

    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.NoAutoClose
    padding: 24
    width: parent ? Math.min(540, parent.width - 32) : 540
    height: parent ? Math.min(implicitHeight, parent.height * 0.9) : implicitHeight
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    onOpened: {
        fade.restart()
        choiceRow.forceActiveFocus()
    }
    onClosed: if (!_answered) { _answered = true; resolved(undefined) }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.85) }

    background: Rectangle {
        radius: 16
        color: wizard.theme.dialog
        border.width: 1
        border.color: wizard.theme.isDark ? AppColors.border : wizard.theme.divider
    }

    Connections {
        target: wizard.model
        function onFinished() { wizard.answer(true) }
        // Each step opens at its top, with the keyboard on its choice.
        function onStepChanged() {
            scroller.contentY = 0
            fade.restart()
            choiceRow.forceActiveFocus()
        }
    }

    NumberAnimation {
        id: fade
        targets: [stepContent, choiceArea]
        property: "opacity"
        from: 0
        to: 1
        duration: 300
        easing.type: Easing.InOutQuad
    }

    contentItem: ColumnLayout {
        spacing: 20

        // Progress: one live region for assistive technology.
        Column {
            objectName: "progress"
            Layout.fillWidth: true
            spacing: 10
            Accessible.role: Accessible.ProgressBar
            Accessible.name: wizard.model ? wizard.model.progressAccessibleName : ""

            Item {
                width: parent.width
                height: stepText.implicitHeight
                TalvoText {
                    id: stepText
                    objectName: "stepText"
                    theme: wizard.theme
                    role: "labelMedium"
                    text: wizard.model ? wizard.model.progressText : ""
                }
                TalvoText {
                    objectName: "shortTitle"
                    anchors.right: parent.right
                    theme: wizard.theme
                    role: "labelMedium"
                    color: AppColors.accent
                    text: wizard.model ? wizard.model.shortTitle : ""
                }
            }
            Row {
                id: segments
                width: parent.width
                spacing: 6
                Repeater {
                    model: wizard.model ? wizard.model.stepCount : 0
                    Rectangle {
                        required property int index
                        objectName: "segment" + index
                        width: (segments.width - segments.spacing * 4) / 5
                        height: 4
                        radius: 2
                        color: !wizard.model ? "transparent"
                             : index < wizard.model.step ? AppColors.accent
                             : index === wizard.model.step ? AppColors.withOpacity(AppColors.accent, 0.6)
                             : wizard.theme.isDark ? AppColors.surfaceOverlay : wizard.theme.divider
                    }
                }
            }
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: stepContent.implicitHeight
            contentWidth: width
            contentHeight: stepContent.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The explanation scrolls above the choice; while it does, its
            // scroll bar stays on screen so a person sees there is more.
            Basic.ScrollBar.vertical: Basic.ScrollBar {
                id: scrollBar
                objectName: "explanationScrollBar"
                policy: scroller.contentHeight > scroller.height + 1 ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff
                padding: 0
                contentItem: Rectangle {
                    implicitWidth: 4
                    radius: 2
                    color: AppColors.withOpacity(wizard.theme.textMain, scrollBar.pressed ? 0.55 : 0.35)
                }
            }

            Column {
                id: stepContent
                objectName: "stepContent"
                width: scroller.width
                spacing: 16

                Row {
                    spacing: 14
                    Rectangle {
                        width: 48
                        height: 48
                        radius: 12
                        color: AppColors.accentDim
                        TalvoIcon {
                            objectName: "stepIcon"
                            anchors.centerIn: parent
                            name: wizard.model ? wizard.model.icon : ""
                            size: 26
                            color: AppColors.accent
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        TalvoText {
                            objectName: "stepTitle"
                            theme: wizard.theme
                            role: "headlineSmall"
                            text: wizard.model ? wizard.model.title : ""
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        TalvoText {
                            objectName: "stepKind"
                            theme: wizard.theme
                            role: "labelMedium"
                            color: wizard.model && wizard.model.required ? AppColors.warning : AppColors.textMuted
                            text: wizard.model ? wizard.model.kindLabel : ""
                        }
                    }
                }

                TalvoText {
                    objectName: "stepDescription"
                    width: parent.width
                    theme: wizard.theme
                    role: "bodyMedium"
                    color: wizard.theme.textSecondary
                    wrapMode: Text.Wrap
                    text: wizard.model ? wizard.model.description : ""
                }

                Rectangle {
                    width: parent.width
                    height: pointsColumn.implicitHeight + 28
                    radius: 10
                    color: wizard.theme.isDark ? AppColors.surfaceRaised : wizard.theme.scaffoldBackground
                    border.width: 1
                    border.color: wizard.theme.isDark ? AppColors.border : wizard.theme.divider

                    Column {
                        id: pointsColumn
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 10
                        Repeater {
                            model: wizard.model ? wizard.model.points : []
                            Row {
                                required property string modelData
                                width: pointsColumn.width
                                spacing: 10
                                TalvoIcon {
                                    name: "check_circle"
                                    size: 16
                                    color: AppColors.accent
                                }
                                TalvoText {
                                    objectName: "point"
                                    width: parent.width - 26
                                    theme: wizard.theme
                                    role: "bodySmall"
                                    color: wizard.theme.textMain
                                    wrapMode: Text.Wrap
                                    text: modelData
                                }
                            }
                        }
                    }
                }

            }
        }

        // The step's choice, always in view under the explanation.
        Column {
            id: choiceArea
            objectName: "choiceArea"
            Layout.fillWidth: true
            spacing: 12

            Row {
                visible: wizard.model ? !wizard.model.required : false
                width: choiceArea.width
                spacing: 8
                TalvoIcon {
                    name: "gear"
                    size: 14
                    color: AppColors.textMuted
                }
                TalvoText {
                    objectName: "stepHint"
                    width: choiceArea.width - 22
                    theme: wizard.theme
                    role: "bodySmall"
                    color: AppColors.textMuted
                    wrapMode: Text.Wrap
                    text: wizard.model ? wizard.model.hint : ""
                }
            }

            // The choice row: a tap anywhere on it flips the step's choice.
            Rectangle {
                id: choiceRow
                objectName: "choiceRow"
                readonly property bool on: wizard.model ? wizard.model.choiceOn : false
                width: parent.width
                height: Math.max(52, choiceLabel.implicitHeight + 28)
                radius: 10
                color: on ? AppColors.accentDim : "transparent"
                border.width: activeFocus ? 2 : 1
                border.color: activeFocus || on ? AppColors.withOpacity(AppColors.accent, activeFocus ? 1 : 0.5)
                                 : wizard.theme.isDark ? AppColors.border : wizard.theme.divider
                Behavior on color { ColorAnimation { duration: 150 } }
                // First in the Tab order (then Back, then the primary button);
                // Space flips the choice, Enter goes on.
                activeFocusOnTab: true
                Keys.onSpacePressed: wizard.model.toggleChoice()
                Keys.onReturnPressed: if (primaryButton.enabled) wizard.model.next()
                Keys.onEnterPressed: if (primaryButton.enabled) wizard.model.next()

                Accessible.role: Accessible.Button
                Accessible.checkable: true
                Accessible.checked: on
                Accessible.name: wizard.model ? wizard.model.choiceAccessibleName : ""
                Accessible.onPressAction: wizard.model.toggleChoice()
                Accessible.onToggleAction: wizard.model.toggleChoice()

                Rectangle {
                    id: checkMark
                    objectName: "checkMark"
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 5
                    color: choiceRow.on ? AppColors.accent : "transparent"
                    border.width: choiceRow.on ? 0 : 2
                    border.color: AppColors.textMuted
                    TalvoIcon {
                        anchors.centerIn: parent
                        visible: choiceRow.on
                        name: "check"
                        size: 16
                        color: "#0A0A0A"
                    }
                }
                TalvoText {
                    id: choiceLabel
                    objectName: "choiceLabel"
                    anchors.left: checkMark.right
                    anchors.leftMargin: 12
                    anchors.right: requiredTag.visible ? requiredTag.left : parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    theme: wizard.theme
                    role: "labelLarge"
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                    text: wizard.model ? wizard.model.choiceLabel : ""
                }
                Rectangle {
                    id: requiredTag
                    objectName: "requiredTag"
                    visible: wizard.model ? wizard.model.required : false
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: tagText.implicitWidth + 14
                    height: 22
                    radius: 6
                    color: AppColors.withOpacity(AppColors.warning, 0.15)
                    TalvoText {
                        id: tagText
                        anchors.centerIn: parent
                        theme: wizard.theme
                        role: "labelMedium"
                        color: AppColors.warning
                        text: "Required"
                    }
                }
                TapHandler {
                    onTapped: wizard.model.toggleChoice()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: primaryButton.implicitHeight

            ConsentActionButton {
                objectName: "backButton"
                visible: wizard.model ? wizard.model.canGoBack : false
                kind: "text"
                theme: wizard.theme
                label: "Back"
                onClicked: wizard.model.back()
            }
            ConsentActionButton {
                id: primaryButton
                objectName: "primaryButton"
                anchors.right: parent.right
                kind: "filled"
                theme: wizard.theme
                label: wizard.model ? wizard.model.primaryLabel : ""
                enabled: wizard.model ? wizard.model.primaryEnabled : false
                onClicked: wizard.model.next()
            }
        }
    }
}
