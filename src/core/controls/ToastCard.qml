import QtQuick
import TalvoRododav

// One toast: the type's icon and colour, the message (wrapped, whole) and a
// close mark. Rises from below while fading in; leaves at once. The card
// takes the clicks on it. Compact (in a strip of the title bar): the
// message in at most two lines, no close mark, and no press taken, so the
// strip's own use (dragging the window) goes on under it.
Item {
    id: card

    property string cardId: ""
    property string cardMessage: ""
    property string cardType: "info"
    property real maximumWidth: 280
    property bool compact: false

    signal closeClicked()

    readonly property color typeColor: cardType === "success" ? AppColors.accent
                                     : cardType === "error" ? AppColors.error
                                     : cardType === "warning" ? AppColors.warning : AppColors.info
    readonly property string typeIcon: cardType === "success" ? "check_circle"
                                     : cardType === "error" ? "error"
                                     : cardType === "warning" ? "warning" : "info"

    readonly property real padding: compact ? 8 : 12
    width: Math.min(maximumWidth, row.implicitWidth + 2 * padding)
    height: Math.max(row.implicitHeight, 16) + 2 * padding

    // The medium shadow (Qt 6.4 has no blur effect in Qt Quick): each shadow
    // of AppTheme.shadowMd is drawn as a few widening, fainter layers.
    Repeater {
        model: AppTheme.shadowMd
        delegate: Item {
            id: shadow
            required property var modelData
            readonly property int steps: 4
            anchors.fill: parent
            Repeater {
                model: shadow.steps
                delegate: Rectangle {
                    required property int index
                    readonly property real grow: shadow.modelData.spread + shadow.modelData.blur * (index + 1) / (2 * shadow.steps)
                    x: -grow
                    y: shadow.modelData.offsetY - grow
                    width: card.width + 2 * grow
                    height: card.height + 2 * grow
                    radius: 8 + grow
                    color: "black"
                    opacity: shadow.modelData.color.a / shadow.steps
                }
            }
        }
    }

    MouseArea {
        objectName: "toastBody"
        anchors.fill: parent
        acceptedButtons: card.compact ? Qt.NoButton : Qt.AllButtons
    }

    Rectangle {
        id: body
        anchors.fill: parent
        radius: 8
        color: AppColors.surfaceOverlay
        border.width: 1
        border.color: AppColors.withOpacity(card.typeColor, 0.3)
    }

    Row {
        id: row
        x: card.padding
        y: card.compact ? Math.round((card.height - height) / 2) : card.padding
        spacing: 10
        width: card.width - 2 * card.padding

        TalvoIcon {
            name: card.typeIcon
            size: 16
            color: card.typeColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: messageText
            objectName: "toastMessage"
            width: Math.min(implicitWidth, card.maximumWidth - 2 * card.padding - 16 - (card.compact ? row.spacing : 14 + 2 * row.spacing))
            anchors.verticalCenter: parent.verticalCenter
            text: card.cardMessage
            textFormat: Text.PlainText
            color: AppColors.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: card.compact ? 11 : 12
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            maximumLineCount: card.compact ? 2 : undefined
            elide: card.compact ? Text.ElideRight : Text.ElideNone
        }
        Item {
            visible: !card.compact
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            TalvoIcon {
                anchors.centerIn: parent
                name: "close"
                size: 14
                color: AppColors.textMuted
            }
            MouseArea {
                objectName: "toastClose"
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.PointingHandCursor
                onClicked: card.closeClicked()
            }
        }
    }

    transform: Translate { id: slide; y: 0 }
    Component.onCompleted: entrance.start()
    ParallelAnimation {
        id: entrance
        NumberAnimation { target: slide; property: "y"; from: 16; to: 0; duration: 300; easing.type: Easing.OutCubic }
        NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 300 }
    }
}
