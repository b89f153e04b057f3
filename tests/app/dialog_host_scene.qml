import QtQuick

// The window content the dialog host's test opens dialogs on.
Rectangle {
    color: "#0A0A0A"
}
