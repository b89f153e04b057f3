/*
 * Builds a QQuickView for one test scene over a suite's container and tears it down in the order
 * the engine needs. The constructor prepares the process once, fixes the colour scheme and points
 * the QML singletons at the container. show() loads and shows a file and attaches a TestDialogHost
 * when the scene has a dialogLayer; the destructor undoes these steps in reverse. Any failure is
 * kept in m_error, and once it is set every later show() returns false at once.
 */
#include "support/quick_scene.h"

#include "app/bundled_fonts.h"
#include "app/qml_singletons.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "support/quick_test_helpers.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QTest>

void qml_register_types_TalvoRododav();

namespace rododav::test {

namespace {
    // Once a process: the fonts and the module's types outlive every scene.
    bool prepareProcess()
    {
        // A function-local static: the types are registered and the fonts loaded on the first call
        // only, and every later call gives that first result, even when it is false.
        static const bool ready = [] {
            qml_register_types_TalvoRododav();
            return loadBundledFonts();
        }();
        return ready;
    }
} // namespace

FixedColorScheme* useFixedColorScheme(Container& container, bool dark)
{
    // A scheme the container already made is returned as it is, cast to FixedColorScheme, so this
    // gives nullptr when that scheme is of another type.
    if (ColorSchemeSource* made = container.peek(colorSchemeSourceProvider)) {
        return qobject_cast<FixedColorScheme*>(made);
    }
    container.overrideWith(colorSchemeSourceProvider, [dark](Container&) { return std::make_unique<FixedColorScheme>(dark); });
    return qobject_cast<FixedColorScheme*>(&container.read(colorSchemeSourceProvider));
}

QuickScene::QuickScene(Container& container) : m_container(container)
{
    if (!prepareProcess()) {
        m_error = QStringLiteral("the bundled fonts did not load");
    }
    m_scheme = useFixedColorScheme(container);
    if (!m_scheme) {
        m_error = QStringLiteral("the colour scheme was read before the scene could fix it");
    }
    QmlSingletons::setContainer(&container);
    m_view = std::make_unique<QQuickView>();
    // Qt 6.4 puts the module under qrc:/TalvoRododav/, off the default import path.
    m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
    // The root fills the window, as the app's window does (mini mode resizes it).
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
}

QuickScene::~QuickScene()
{
    if (m_dialogs) {
        // The opener is left without a handler before the host that was installed on it is
        // destroyed.
        m_container.read(dialogOpenerProvider).setHandler({});
        m_dialogs.reset();
    }
    // Dialogs the host let go are deleted before their engine.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The view and its engine go before the singletons lose the container.
    m_view.reset();
    QmlSingletons::setContainer(nullptr);
}

bool QuickScene::show(const QString& file, const Options& options)
{
    if (!m_error.isEmpty()) {
        return false;
    }
    // Initial properties are set before setSource because they apply when the root item is
    // created.
    if (!options.initialProperties.isEmpty()) {
        m_view->setInitialProperties(options.initialProperties);
    }
    m_view->setSource(QUrl::fromLocalFile(qEnvironmentVariable("RODODAV_SOURCE_DIR") + QStringLiteral("/tests/") + file));
    if (m_view->status() != QQuickView::Ready) {
        m_error = file + QStringLiteral(": ")
            + (m_view->errors().isEmpty() ? QStringLiteral("not ready") : m_view->errors().first().toString());
        return false;
    }
    // The resize comes after loading: with SizeRootObjectToView the window's size drives the
    // root's, and an invalid size leaves the window at the root's own size.
    if (options.size.isValid()) {
        m_view->resize(options.size);
    }
    if (QQuickItem* layer = item(QStringLiteral("dialogLayer"))) {
        m_dialogs = std::make_unique<TestDialogHost>(*m_view->engine(), *layer);
        m_dialogs->install(m_container.read(dialogOpenerProvider));
    }
    m_view->show();
    // With `active` the wait is for keyboard focus after activation is requested; otherwise it is
    // only for the window to be exposed.
    if (options.active ? !activate() : !QTest::qWaitForWindowExposed(m_view.get())) {
        m_error
            = file + (options.active ? QStringLiteral(": the window did not become active") : QStringLiteral(": the window was not shown"));
        return false;
    }
    return true;
}

QQuickItem* QuickScene::item(const QString& name) const
{
    return findQuickItem(m_view->contentItem(), name);
}

bool QuickScene::activate()
{
    m_view->requestActivate();
    return QTest::qWaitForWindowActive(m_view.get());
}

QString QuickScene::savePng(const QString& name, const QRectF& area)
{
    return test::savePng(*m_view, name, area);
}

bool QuickScene::savePngInBothThemes(const QString& name, const std::function<void(bool dark)>& each, const QRectF& area)
{
    return m_scheme && test::savePngInBothThemes(*m_view, *m_scheme, name, each, area);
}

} // namespace rododav::test
