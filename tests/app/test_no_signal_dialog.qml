import QtQuick

// Not a dialog: no resolved signal.
Item {
}
