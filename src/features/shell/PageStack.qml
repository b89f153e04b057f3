import QtQuick
import QtQuick.Controls.Basic as Basic

// A page stack that follows a list of route paths (bottom first): pages that
// the new list still starts with are kept (with their state), the others are
// popped, the new ones pushed. Pages fade in and out over 300 ms; a covered
// page stays opaque and alive. The page on top holds the stack's focus (a
// page that is a focus scope passes it on to its own first control).
Basic.StackView {
    id: stack
    onCurrentItemChanged: if (currentItem) currentItem.focus = true

    // path -> page URL, and path -> initial properties of its page.
    property var urlFor: function(path) { return "" }
    property var propertiesFor: function(path) { return ({}) }
    property var paths: []

    function follow(next) {
        let keep = 0
        while (keep < paths.length && keep < next.length && paths[keep] === next[keep])
            ++keep
        if (keep === paths.length && keep === next.length)
            return
        if (keep === 0) {
            if (next.length === 0) {
                clear()
            } else {
                replace(null, urlFor(next[0]), propertiesFor(next[0]))
                keep = 1
            }
        } else if (depth > keep) {
            pop(get(keep - 1, Basic.StackView.DontLoad))
        }
        for (let i = keep; i < next.length; ++i)
            push(urlFor(next[i]), propertiesFor(next[i]))
        paths = next.slice()
    }

    // Drops every page at once (their state with them).
    function disposeAll() {
        clear(Basic.StackView.Immediate)
        paths = []
    }

    pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 } }
    pushExit: Transition { PropertyAction { property: "opacity"; value: 1 } }
    popEnter: Transition { PropertyAction { property: "opacity"; value: 1 } }
    popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300 } }
    replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 } }
    replaceExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300 } }
}
