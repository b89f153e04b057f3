import QtQuick
import QtQuick.Shapes

// A small busy ring; it turns only while it is visible.
Item {
    id: spinner
    property color color: "white"
    property real size: 16
    width: size
    height: size

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.size / 2; centerY: spinner.size / 2
                radiusX: spinner.size / 2 - 1; radiusY: spinner.size / 2 - 1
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
