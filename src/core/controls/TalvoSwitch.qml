import QtQuick
import QtQuick.Controls.Basic as Basic
import TalvoRododav

// The theme's switch: thumb accent when on, 0xFF737373 when off; track the
// accent at 30 % when on, 0xFF181818 when off; no track outline; compact.
Basic.Switch {
    id: control
    property QtObject theme: AppTheme.current
    // On a card, whose colour the off track shares, a row gives it another.
    property color trackOff: theme.switchTrackOff
    padding: 0
    spacing: 8

    indicator: Rectangle {
        implicitWidth: 36
        implicitHeight: 20
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? control.theme.switchTrackOn : control.trackOff
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            width: 14
            height: 14
            radius: 7
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: control.checked ? control.theme.switchThumbOn : control.theme.switchThumbOff
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        color: control.theme.textMain
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
}
