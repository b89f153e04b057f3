import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Shapes
import TalvoRododav

// The primary action button with a busy state. Pressable while `pressAction` is
// set and it is not loading; pressing runs `pressAction`.
Basic.Button {
    id: button

    property string label: ""
    property var pressAction: null
    property bool isLoading: false
    property QtObject theme: AppTheme.current

    readonly property bool canPress: pressAction !== null && pressAction !== undefined && !isLoading

    enabled: canPress
    // Full width: the width of its parent (in a layout, all the layout gives it).
    width: parent ? parent.width : implicitWidth
    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: Math.max(contentItem.implicitWidth + leftPadding + rightPadding, 88)
    implicitHeight: 44
    leftPadding: 20
    rightPadding: 20
    topPadding: 10
    bottomPadding: 10
    hoverEnabled: true
    Accessible.name: label

    onClicked: if (canPress) pressAction()
    // Enter presses a focused button as Space does.
    Keys.onReturnPressed: if (canPress) pressAction()
    Keys.onEnterPressed: if (canPress) pressAction()

    background: Rectangle {
        radius: 8
        color: !button.canPress ? button.theme.disabledFill
                                : button.down ? Qt.darker(AppColors.accent, 1.12)
                                : button.hovered ? Qt.lighter(AppColors.accent, 1.06) : AppColors.accent
        border.width: button.activeFocus ? 2 : 0
        border.color: AppColors.accent
    }

    contentItem: Item {
        implicitWidth: labelText.implicitWidth
        implicitHeight: 24

        TalvoText {
            id: labelText
            objectName: "buttonLabel"
            anchors.centerIn: parent
            role: "labelLarge"
            theme: button.theme
            text: button.label
            color: button.canPress || button.isLoading ? button.theme.textOnPrimary : button.theme.disabledContent
            opacity: button.isLoading ? 0 : 1
            scale: button.isLoading ? 0.95 : 1
            Behavior on opacity { NumberAnimation { duration: 250 } }
            Behavior on scale { NumberAnimation { duration: 250 } }
        }

        Item {
            id: spinner
            objectName: "buttonSpinner"
            anchors.centerIn: parent
            width: 18
            height: 18
            opacity: button.isLoading ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 250 } }

            Shape {
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    // The busy button cannot be pressed, so it wears the
                    // disabled colours; an on-primary spinner would vanish there.
                    strokeColor: button.canPress ? button.theme.textOnPrimary : button.theme.disabledContent
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc {
                        centerX: 9; centerY: 9
                        radiusX: 8; radiusY: 8
                        startAngle: 0
                        sweepAngle: 270
                    }
                }
            }
            RotationAnimator on rotation {
                from: 0; to: 360
                duration: 900
                loops: Animation.Infinite
                running: spinner.visible && spinner.Window.visibility !== Window.Hidden && spinner.Window.visibility !== Window.Minimized
            }
        }
    }
}
