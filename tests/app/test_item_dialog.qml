import QtQuick

// A dialog that is a plain item.
Rectangle {
    objectName: "itemDialog"
    signal resolved(var result)
    property int size: 10
    width: size
    height: size
}
