import QtQuick
import TalvoRododav

// A small text button of the update banner. Filled: accent-green background,
// near-black label. Outlined: no fill, an accent-green border at 60 % and an
// accent-green label. It has no disabled look.
Rectangle {
    id: pill
    property string label: ""
    property bool outlined: false
    signal clicked()

    implicitWidth: caption.implicitWidth + 20
    implicitHeight: 24
    radius: 6
    color: outlined ? "transparent" : AppColors.accent
    border.width: outlined ? 1 : 0
    border.color: AppColors.withOpacity(AppColors.accent, 0.6)
    opacity: area.pressed ? 0.8 : 1

    TalvoText {
        id: caption
        role: "compact"
        anchors.centerIn: parent
        text: pill.label
        color: pill.outlined ? AppColors.accent : "#0A0A0A"
        font.pixelSize: 11
        font.weight: 600
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: pill.clicked()
    }
}
