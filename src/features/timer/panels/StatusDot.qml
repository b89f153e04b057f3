import QtQuick

// The header's 6-pixel status dot. While `pulses` a glow breathes in and out,
// `halfCycle` ms each way, for `cycles` breaths and then stays as a still
// glow at half strength: a pulse that never ends would keep the scene graph
// drawing every frame all day. The breathing runs only while the dot can be
// seen (`animate`, false in a hidden window or under a dialog; the dot
// visible, so not on another tab or in mini mode; the window not minimised).
// Switched off, it stops and the glow is gone; switched on again, it breathes
// anew.
Item {
    id: dot
    property color color: "grey"
    property bool pulses: false
    property bool animate: true
    property int cycles: 3
    property int halfCycle: 1500
    property real pulse: 0
    // The breaths of this pulse have all been drawn.
    property bool settled: false
    readonly property real stillPulse: 0.5

    width: 6
    height: 6

    onPulsesChanged: {
        settled = false
        if (!breathing.running)
            pulse = pulses ? stillPulse : 0
    }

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
        running: dot.pulses && !dot.settled && dot.animate && dot.visible && dot.Window.visibility !== Window.Minimized
                 && dot.Window.visibility !== Window.Hidden
        loops: dot.cycles
        NumberAnimation { target: dot; property: "pulse"; from: 0; to: 1; duration: dot.halfCycle }
        NumberAnimation { target: dot; property: "pulse"; from: 1; to: 0; duration: dot.halfCycle }
        onFinished: dot.settled = true
        onRunningChanged: if (!running) dot.pulse = dot.pulses ? dot.stillPulse : 0
    }
}
