import QtQuick

// The root view. The window itself is configured in C++ before it is shown.
Window {
    id: root
    visible: false
    color: "#0D1117"
    title: "Talvo Rododav"
}
