import QtQuick
import TalvoRododav

// A red-tinted box with an error icon and the message; hidden without one.
Rectangle {
    id: box
    property string message: ""
    property QtObject theme: AppTheme.current

    visible: message.length > 0
    implicitHeight: visible ? messageText.implicitHeight + 24 : 0
    radius: 10
    color: AppColors.withOpacity(AppColors.error, 0.1)
    border.width: 1
    border.color: AppColors.withOpacity(AppColors.error, 0.3)

    TalvoIcon {
        id: errorIcon
        x: 12
        y: 12
        name: "error"
        size: 18
        color: AppColors.error
    }
    TalvoText {
        id: messageText
        objectName: "errorText"
        anchors.left: errorIcon.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        theme: box.theme
        role: "bodySmall"
        color: AppColors.error
        wrapMode: Text.Wrap
        text: box.message
    }
}
