import QtQuick
import TalvoRododav

// Shows its children and the toasts, without ever covering one of the
// children's controls: the toasts take a band along the bottom edge that the
// children give up while a toast shows (oldest at the top, newest at the
// bottom, centred), so a page only grows shorter and whatever it scrolls can
// still be reached. In the compact form (mini mode, where no room can be
// given up) only the newest toast shows, in `compactArea`, a place with no
// control of its own (the title bar's name); it takes no press there, so
// what lies under it (the title bar's drag) still works.
Item {
    id: overlay

    default property alias content: contentHolder.data
    property var model: Toasts
    property bool compact: false
    property rect compactArea: Qt.rect(0, 0, 0, 0)
    readonly property real margin: 8
    // The room the band takes from the children.
    readonly property real bandHeight: !compact && bandCards.count > 0 ? cards.height + 2 * margin : 0

    Item {
        id: contentHolder
        width: parent.width
        height: parent.height - overlay.bandHeight
    }

    // The band's own ground, in the dark colours the cards are drawn in.
    Rectangle {
        objectName: "toastBand"
        visible: overlay.bandHeight > 0
        y: contentHolder.height
        width: parent.width
        height: overlay.bandHeight
        color: AppColors.background
        Rectangle {
            width: parent.width
            height: 1
            color: AppColors.border
        }
    }

    Column {
        id: cards
        objectName: "toastColumn"
        visible: !overlay.compact
        z: 1
        width: Math.min(340, parent.width - 2 * overlay.margin)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: overlay.margin
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        Repeater {
            id: bandCards
            model: overlay.compact ? null : overlay.model
            delegate: ToastCard {
                required property string toastId
                required property string message
                required property string type
                objectName: "toast-" + toastId
                anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                maximumWidth: cards.width
                cardId: toastId
                cardMessage: message
                cardType: type
                onCloseClicked: overlay.model.dismiss(toastId)
            }
        }
    }

    Item {
        id: compactHolder
        objectName: "toastCompactArea"
        visible: overlay.compact
        z: 1
        x: overlay.compactArea.x + 4
        y: overlay.compactArea.y + 3
        width: Math.max(0, overlay.compactArea.width - 8)
        height: Math.max(0, overlay.compactArea.height - 6)

        Repeater {
            id: compactCards
            model: overlay.compact ? overlay.model : null
            delegate: ToastCard {
                required property string toastId
                required property string message
                required property string type
                required property int index
                objectName: "toast-" + toastId
                visible: index === compactCards.count - 1
                compact: true
                maximumWidth: compactHolder.width
                width: compactHolder.width
                height: compactHolder.height
                cardId: toastId
                cardMessage: message
                cardType: type
            }
        }
    }
}
