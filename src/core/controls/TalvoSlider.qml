import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The theme's slider: track 3 high, the active part accent, the inactive
// 0xFF181818; thumb accent with radius 5; a press halo of the accent at 8 %
// with radius 14.
Basic.Slider {
    id: control
    property QtObject theme: AppTheme.current
    // On a card, whose colour the inactive track shares, a row gives it another.
    property color trackInactive: theme.sliderInactive
    implicitHeight: 28

    background: Item {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - 1.5
        implicitWidth: 200
        implicitHeight: 3
        width: control.availableWidth
        height: 3

        Rectangle {
            anchors.fill: parent
            radius: 1.5
            color: control.trackInactive
        }
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 1.5
            color: control.theme.sliderActive
        }
    }
    handle: Item {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 10
        implicitHeight: 10

        Rectangle {
            anchors.centerIn: parent
            width: 28
            height: 28
            radius: 14
            color: AppColors.withOpacity(AppColors.accent, 0.08)
            visible: control.pressed
        }
        Rectangle {
            anchors.fill: parent
            radius: 5
            color: AppColors.accent
        }
    }
}
