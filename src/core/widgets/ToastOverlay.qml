import QtQuick
import TalvoRododav

// Shows its children and, above them in the top right corner, the toasts:
// oldest at the top, newest at the bottom. The shell places it.
Item {
    id: overlay

    default property alias content: contentHolder.data
    property var model: Toasts

    Item {
        id: contentHolder
        anchors.fill: parent
    }

    Column {
        id: cards
        objectName: "toastColumn"
        z: 1
        width: 280
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 8
        spacing: 6

        Repeater {
            model: overlay.model
            delegate: ToastCard {
                required property string toastId
                required property string message
                required property string type
                objectName: "toast-" + toastId
                anchors.right: parent ? parent.right : undefined
                maximumWidth: cards.width
                cardId: toastId
                cardMessage: message
                cardType: type
                onCloseClicked: overlay.model.dismiss(toastId)
            }
        }
    }
}
