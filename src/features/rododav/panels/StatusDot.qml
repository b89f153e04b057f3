import QtQuick

// The header's 6-pixel status dot. While `pulses` (and `animate`, false in a
// hidden window) a glow breathes in and out, 1,500 ms each way; switched
// off, it stops and the glow is gone.
Item {
    id: dot
    property color color: "grey"
    property bool pulses: false
    property bool animate: true
    property real pulse: 0

    width: 6
    height: 6

    // The glow: the dot's colour at 0.3 + 0.3·v over 4 + 4·v pixels, drawn
    // as two soft rings (Qt 6.4 has no blur in Qt Quick itself).
    Repeater {
        model: [1.0, 0.5]
        Rectangle {
            required property real modelData
            anchors.centerIn: parent
            width: 6 + 2 * (4 + 4 * dot.pulse) * modelData
            height: width
            radius: width / 2
            visible: dot.pulse > 0
            color: dot.color
            opacity: (0.3 + 0.3 * dot.pulse) * (modelData === 1.0 ? 0.35 : 0.6)
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 3
        color: dot.color
    }

    SequentialAnimation {
        id: breathing
        objectName: "statusDotAnimation"
        running: dot.pulses && dot.animate
        loops: Animation.Infinite
        NumberAnimation { target: dot; property: "pulse"; from: 0; to: 1; duration: 1500 }
        NumberAnimation { target: dot; property: "pulse"; from: 1; to: 0; duration: 1500 }
        onRunningChanged: if (!running) dot.pulse = 0
    }
}
