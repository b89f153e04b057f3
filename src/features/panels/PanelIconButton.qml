import QtQuick
import TalvoRododav

// A small round icon button of the pomodoro strip, with an optional tooltip.
Rectangle {
    id: button
    property string glyph: ""
    property color tint: AppColors.textMuted
    property bool tinted: false
    property string tip: ""
    signal clicked()

    implicitWidth: 28
    implicitHeight: 28
    radius: 14
    color: tinted ? AppColors.withOpacity(tint, 0.12) : (area.containsMouse ? AppColors.withOpacity(tint, 0.08) : "transparent")

    TalvoIcon {
        anchors.centerIn: parent
        name: button.glyph
        size: 18
        color: button.tint
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    TalvoToolTip {
        visible: button.tip !== "" && area.containsMouse
        text: button.tip
        delay: 500
    }
}
