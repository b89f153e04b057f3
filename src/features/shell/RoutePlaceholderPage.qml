import QtQuick
import TalvoRododav

// A route whose page has not been built yet: an empty page with its title.
Rectangle {
    id: page
    property string routePath: ""
    property string title: ""
    objectName: "page:" + routePath
    color: AppTheme.current.scaffoldBackground

    TalvoText {
        anchors.centerIn: parent
        role: "titleLarge"
        text: page.title
    }
}
