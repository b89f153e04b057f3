import QtQuick
import TalvoRododav

// One page of the history and settings area in one theme, for the GUI test.
// The pages' dialogs open on the layer above, through the dialog host.
Item {
    id: scene
    property string pageName: "manual"
    property bool dark: true
    readonly property QtObject pageTheme: dark ? AppTheme.dark() : AppTheme.light()
    readonly property Item page: loader.item
    width: 380
    height: 680

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: scene.pageName === "manual" ? manual : scene.pageName === "entries" ? entries : settings
    }
    Component { id: manual; ManualEntryPage { theme: scene.pageTheme } }
    Component { id: entries; EntriesPage { theme: scene.pageTheme } }
    Component { id: settings; SettingsPage { theme: scene.pageTheme } }

    Item { id: dialogLayer; anchors.fill: parent; z: 10 }
    Component.onCompleted: DialogHost.overlay = dialogLayer
}
