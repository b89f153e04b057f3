import QtQuick
import TalvoRododav

// The tab host as the route "/" shows it.
Item {
    width: 380
    height: 680

    RododavHost {
        objectName: "host"
        anchors.fill: parent
    }
}
