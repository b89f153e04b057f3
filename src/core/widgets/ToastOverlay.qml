import QtQuick
import TalvoRododav

// Shows its children and, above them at the bottom centre, the toasts:
// oldest at the top, newest at the bottom, `bottomInset` above the bottom
// edge (the timer screen's status line has no controls). The top of the
// window holds the title bar's buttons, the settings gear, the banners'
// buttons and the close popover, so toasts stay clear of it; a click beside
// a card reaches what is under it, a click on a card stays on the card.
Item {
    id: overlay

    default property alias content: contentHolder.data
    property var model: Toasts
    property real bottomInset: 8

    Item {
        id: contentHolder
        anchors.fill: parent
    }

    Column {
        id: cards
        objectName: "toastColumn"
        z: 1
        width: Math.min(340, parent.width - 16)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: overlay.bottomInset
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        Repeater {
            model: overlay.model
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
}
