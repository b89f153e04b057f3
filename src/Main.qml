import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TalvoRododav

// The root view's window. It is created hidden; start-up sets its options,
// shows it, and then mounts the root view (the router's pages).
Window {
    id: root
    visible: false
    color: "#0D1117"
    title: "Talvo Rododav"

    // The toolkit's own controls (dialogs, menus, switches ...) follow the theme.
    Material.theme: AppTheme.isDark ? Material.Dark : Material.Light
    Material.accent: AppColors.accent
    Material.primary: AppColors.accent
    Material.background: AppTheme.current.scaffoldBackground
    Material.foreground: AppTheme.current.textMain

    // Dialogs open on the window's overlay, above every page.
    Component.onCompleted: DialogHost.overlay = Overlay.overlay

    // The route Loader holds the focus whenever no dialog does: a popup that
    // closes hands the focus to the window's root, below the Loader, where
    // no key reaches a page (the dialog host gives it back to the item that
    // had it, unless that one went with a page the dialog navigated away from).
    function reclaimFocus() {
        if (rootView.item && activeFocusItem === contentItem && DialogHost.openCount === 0)
            rootView.forceActiveFocus()
    }
    onActiveFocusItemChanged: Qt.callLater(reclaimFocus)
    Connections {
        target: DialogHost
        function onOpenCountChanged() { Qt.callLater(root.reclaimFocus) }
    }

    // The route Loader is a focus scope: without focus nothing below it
    // ever holds the keyboard focus.
    Loader {
        id: rootView
        objectName: "rootView"
        anchors.fill: parent
        focus: true
        active: RootApp.mounted
        sourceComponent: rootViewComponent
    }

    Component {
        id: rootViewComponent

        Item {
            id: view
            property int shownGeneration: -1

            // Follows the router: a new generation drops every page first.
            // The router's table gives the pages; the shell, when shown,
            // follows the stack of its routes.
            function sync() {
                if (Router.generation !== shownGeneration) {
                    pages.disposeAll()
                    shownGeneration = Router.generation
                }
                pages.follow([Router.rootPage])
                if (Router.inShell)
                    pages.currentItem.follow(Router.stack)
            }

            // The key bindings around the pages (whatever holds the focus).
            GlobalShortcuts {
                anchors.fill: parent
                onPalette: RootApp.onPalette()
                onMiniMode: RootApp.onMiniMode()
                onToggleTimer: RootApp.onToggleTimer()
                onShowWindow: RootApp.onShowWindow()
                onTogglePomodoro: RootApp.onTogglePomodoro()
                onToggleFocus: RootApp.onToggleFocus()

                PageStack {
                    id: pages
                    objectName: "rootPages"
                    anchors.fill: parent
                    focus: true
                    urlFor: page => page
                }
            }

            Connections {
                target: Router
                function onLocationChanged() { view.sync() }
            }
            Component.onCompleted: sync()

        }
    }
}
