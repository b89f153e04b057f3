import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import TalvoRododav

// The organisation picker, a dialog of the window's dialog host. Resolves
// once: true after a successful switch, false for the close button,
// undefined when dismissed by a tap outside.
Basic.Popup {
    id: dialog
    objectName: "orgPicker"

    signal resolved(var result)
    property bool _resolved: false
    readonly property alias model: pickerModel

    function resolveOnce(result) {
        if (_resolved)
            return
        _resolved = true
        pickerModel.dismiss()
        resolved(result)
        close()
    }

    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 0
    width: 320
    height: Math.min(implicitHeight, 400)
    closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
    onClosed: resolveOnce(undefined)
    Component.onCompleted: {
        pickerModel.load()
        open()
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.85) }

    OrgPickerModel {
        id: pickerModel
        container: AppContainer
        onSwitched: dialog.resolveOnce(true)
    }

    background: Rectangle {
        color: AppColors.surface
        radius: 16
        border.width: 1
        border.color: AppColors.border
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
            TalvoIcon { name: "business"; size: 20; color: AppColors.accent }
            TalvoText {
                lineHeight: 1.0
                Layout.fillWidth: true
                text: "Switch Organization"
                color: AppColors.textPrimary
                font.pixelSize: 16
                font.weight: 600
                font.letterSpacing: -0.3
            }
            Basic.AbstractButton {
                id: closeButton
                objectName: "pickerClose"
                implicitWidth: 28
                implicitHeight: 28
                hoverEnabled: true
                background: Rectangle { radius: 6; color: closeButton.hovered ? AppColors.surfaceOverlay : "transparent" }
                contentItem: TalvoIcon { name: "close"; size: 18; color: AppColors.textSecondary }
                onClicked: dialog.resolveOnce(false)
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: AppColors.border }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: pickerModel.loading ? 96
                            : pickerModel.error.length > 0 ? errorColumn.implicitHeight + 40
                            : pickerModel.count === 0 ? 80
                            : Math.min(list.contentHeight + 16, 320)

            Basic.BusyIndicator {
                objectName: "pickerSpinner"
                anchors.centerIn: parent
                visible: pickerModel.loading
                running: visible
                width: 32
                height: 32
            }

            Column {
                id: errorColumn
                objectName: "pickerError"
                anchors.centerIn: parent
                visible: !pickerModel.loading && pickerModel.error.length > 0
                spacing: 8
                TalvoText {
                    lineHeight: 1.0
                    anchors.horizontalCenter: parent.horizontalCenter
                    objectName: "pickerErrorText"
                    text: pickerModel.error
                    color: AppColors.error
                    font.pixelSize: 13
                }
                Basic.AbstractButton {
                    id: retry
                    objectName: "pickerRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    padding: 6
                    contentItem: Row {
                        spacing: 6
                        TalvoIcon { name: "refresh"; size: 16; color: AppColors.accent; anchors.verticalCenter: parent.verticalCenter }
                        TalvoText { lineHeight: 1.0; text: "Retry"; color: AppColors.accent; font.pixelSize: 13; font.weight: 500 }
                    }
                    onClicked: pickerModel.load()
                }
            }

            TalvoText {

                lineHeight: 1.0
                objectName: "pickerEmpty"
                anchors.centerIn: parent
                visible: !pickerModel.loading && pickerModel.error.length === 0 && pickerModel.count === 0
                text: "No organizations found"
                color: AppColors.textSecondary
                font.pixelSize: 13
            }

            ListView {
                id: list
                objectName: "pickerList"
                anchors.fill: parent
                anchors.margins: 8
                visible: !pickerModel.loading && pickerModel.error.length === 0 && pickerModel.count > 0
                clip: true
                spacing: 4
                model: pickerModel
                boundsBehavior: Flickable.StopAtBounds
                Basic.ScrollBar.vertical: Basic.ScrollBar { width: 6 }
                // The keys: Up and Down choose a row, Enter or Space switches to it.
                focus: true
                activeFocusOnTab: true
                onVisibleChanged: if (visible && dialog.opened) forceActiveFocus()
                onCountChanged: if (count > 0 && currentIndex < 0) currentIndex = 0
                Keys.onUpPressed: decrementCurrentIndex()
                Keys.onDownPressed: incrementCurrentIndex()
                Keys.onReturnPressed: pickerModel.select(currentIndex)
                Keys.onEnterPressed: pickerModel.select(currentIndex)
                Keys.onSpacePressed: pickerModel.select(currentIndex)

                delegate: Rectangle {
                    id: row
                    objectName: "orgRow-" + index
                    required property int index
                    required property string name
                    required property string initial
                    required property string userRole
                    required property bool isCurrent

                    width: ListView.view.width
                    height: 52
                    radius: 10
                    color: isCurrent ? AppColors.withOpacity(AppColors.accent, 0.10)
                                     : rowArea.containsMouse ? AppColors.surfaceRaised : "transparent"
                    readonly property bool keyed: ListView.isCurrentItem && list.activeFocus
                    border.width: keyed ? 2 : isCurrent ? 1 : 0
                    border.color: keyed ? AppColors.accent : AppColors.withOpacity(AppColors.accent, 0.30)

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 10

                        Rectangle {
                            implicitWidth: 32
                            implicitHeight: 32
                            radius: 8
                            color: row.isCurrent ? AppColors.accentDim : AppColors.surfaceOverlay
                            TalvoText {
                                lineHeight: 1.0
                                anchors.centerIn: parent
                                text: row.initial
                                color: row.isCurrent ? AppColors.accent : AppColors.textPrimary
                                font.pixelSize: 14
                                font.weight: 700
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            TalvoText {
                                lineHeight: 1.0
                                width: parent.width
                                text: row.name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: AppColors.textPrimary
                                font.pixelSize: 14
                                font.weight: 500
                            }
                            TalvoText {
                                lineHeight: 1.0
                                width: parent.width
                                visible: row.userRole.length > 0
                                text: row.userRole
                                elide: Text.ElideRight
                                color: AppColors.textMuted
                                font.pixelSize: 11
                            }
                        }
                        Rectangle {
                            visible: row.isCurrent
                            implicitWidth: currentTag.implicitWidth + 12
                            implicitHeight: 20
                            radius: 6
                            color: AppColors.accentDim
                            TalvoText {
                                lineHeight: 1.0
                                id: currentTag
                                anchors.centerIn: parent
                                text: "Current"
                                color: AppColors.accent
                                font.pixelSize: 11
                                font.weight: 600
                            }
                        }
                        TalvoIcon {
                            visible: !row.isCurrent
                            name: "chevron_right"
                            size: 18
                            color: AppColors.textMuted
                        }
                    }

                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: row.isCurrent ? Qt.ArrowCursor : Qt.PointingHandCursor
                        onClicked: pickerModel.select(row.index)
                    }
                }
            }
        }
    }
}
