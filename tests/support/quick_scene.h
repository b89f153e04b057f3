#pragma once

// A GUI suite's QML scene (a file under tests/) in a QQuickView of its own,
// over the suite's container: the QML singletons read that container, the
// module is on the import path, the bundled fonts are loaded, the colour
// scheme is a fixed one the suite switches, and every screen can be saved as
// a PNG under <build>/screenshots/<suite>/ (support/screenshots.h).
//
//   Container container;                       // with what the suite fakes
//   QuickScene scene(container);
//   QVERIFY2(scene.show("features/timer/timer_scene.qml"), qPrintable(scene.errorString()));
//   clickItem(scene.view(), scene.item("punchInButton"));
//   QVERIFY(scene.savePngInBothThemes("running")); // running-dark.png, running-light.png
//
// A scene with an item named "dialogLayer" gets a TestDialogHost on it,
// installed as the container's dialog opener (the window-level host of the
// app). Destroying the scene destroys the dialogs, the view and its engine,
// and leaves the container to the suite.
//
// A suite that needs the keyboard ends with RODODAV_OWN_DISPLAY_TEST_MAIN
// (support/own_display.h) instead of QTEST_MAIN.

#include "core/platform/color_scheme/color_scheme_source.h"
#include "support/screenshots.h"
#include "support/test_dialog_host.h"

#include <QQuickItem>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace rododav {
class Container;
}

namespace rododav::test {

// The container's colour scheme as a fixed one, made now (in the theme
// given) unless a fixed one was made already; nullptr when another scheme
// was read before.
FixedColorScheme* useFixedColorScheme(Container& container, bool dark = true);

class QuickScene {
public:
    struct Options {
        QVariantMap initialProperties; // of the scene's root item
        QSize size; // the window's; the root item's own size when empty
        bool active = false; // waits for the keyboard focus too, not only for the window to be shown
    };

    // The window is made; nothing is loaded yet (a suite may hand the view
    // to the window control first).
    explicit QuickScene(Container& container);
    ~QuickScene();
    QuickScene(const QuickScene&) = delete;
    QuickScene& operator=(const QuickScene&) = delete;

    // Loads tests/<file> of the source tree and shows it; false with
    // errorString() when it does not load or show.
    bool show(const QString& file, const Options& options);
    bool show(const QString& file) { return show(file, Options {}); }
    QString errorString() const { return m_error; }

    QQuickView* view() const { return m_view.get(); }
    QQuickItem* root() const { return m_view->rootObject(); }
    // Items by objectName in the visual tree (delegates and popups included).
    QQuickItem* item(const QString& name) const;
    TestDialogHost* dialogs() const { return m_dialogs.get(); }
    FixedColorScheme& scheme() const { return *m_scheme; }

    // Takes the keyboard focus back (suites beside this one may take it).
    bool activate();

    // support/screenshots.h for this window and suite.
    QString savePng(const QString& name, const QRectF& area = {});
    bool savePngInBothThemes(const QString& name, const std::function<void(bool dark)>& each = {}, const QRectF& area = {});

private:
    Container& m_container;
    FixedColorScheme* m_scheme = nullptr;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<TestDialogHost> m_dialogs;
    QString m_error;
};

} // namespace rododav::test
