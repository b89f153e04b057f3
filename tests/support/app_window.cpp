/*
 * Starts the real app for a test run and drives it with synthetic input. AppEnvironment holds what
 * a test process shares: the temporary home, the organisation server whose origin is written into
 * the app's endpoint variables, and the in-memory token store that forgetSignIn() swaps in.
 * AppWindow builds a container through startApp, installs fakes before the window loads, records
 * router locations, then waits for start-up and for the window to become active. Its queries
 * search the window's items by objectName, and its input helpers send key, click and wheel events
 * to the window. The sign-in and sign-out helpers chain these waits and stop at the first one that
 * fails.
 */
#include "support/app_window.h"

#include "app/app_startup.h"
#include "app/bundled_fonts.h"
#include "app/qml_singletons.h"
#include "core/network/token_storage.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/platform/notifications/desktop_notifier.h"
#include "core/platform/tray/tray_icon.h"
#include "core/router/app_router.h"
#include "core/storage/memory_secret_store.h"
#include "support/await.h"
#include "support/fakes/fake_desktop_notifier.h"
#include "support/fakes/fake_tray_icon.h"
#include "support/screenshots.h"

#include <QApplication>
#include <QJsonObject>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

namespace rododav::test {

namespace {
    // Searches the visual tree, and the Popups held by its items (a popup's
    // visual item hangs on the overlay, its Popup object on its declarer).
    QObject* findNamed(QQuickItem* item, const QString& name)
    {
        if (!item) {
            return nullptr;
        }
        if (item->objectName() == name) {
            return item;
        }
        // Non-item children are checked because a Popup is a plain QObject child of its declaring
        // item and never appears in childItems(). Only direct children are checked here, and a
        // match here wins over any deeper item.
        const auto objects = item->children();
        for (QObject* child : objects) {
            if (!qobject_cast<QQuickItem*>(child) && child->objectName() == name) {
                return child;
            }
        }
        // Depth-first: the first match found is returned, so with duplicate names the earlier
        // branch wins.
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            if (QObject* found = findNamed(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    // A Popup's visual item: the parent of its background or content.
    QQuickItem* visualItemOf(QObject* object)
    {
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            return item;
        }
        if (!object || !object->inherits("QQuickPopup")) {
            return nullptr;
        }
        // Tries background first, then contentItem. Null is returned when neither part exists or
        // has a parent item.
        for (const char* property : { "background", "contentItem" }) {
            if (auto* part = object->property(property).value<QQuickItem*>(); part && part->parentItem()) {
                return part->parentItem();
            }
        }
        return nullptr;
    }

    bool isShown(QObject* object)
    {
        if (!object) {
            return false;
        }
        // A Popup is not a QQuickItem, so its opened property is read instead of item visibility.
        if (object->inherits("QQuickPopup")) {
            return object->property("opened").toBool();
        }
        auto* item = qobject_cast<QQuickItem*>(object);
        return item && item->isVisible();
    }
} // namespace

AppEnvironment::AppEnvironment(const QString& suite) : m_suite(suite), m_home(std::make_unique<TempHome>())
{
    // As main() names the app: the per-user folders follow the names.
    QApplication::setApplicationName(QStringLiteral("Talvo Rododav"));
    QApplication::setOrganizationName(QStringLiteral("Talvo"));
    loadBundledFonts();
    registerAppQmlTypes();
    // Done at construction as well, so the very first run starts with no stored sign-in, just as
    // runs after reset() do.
    forgetSignIn();
}

AppEnvironment::~AppEnvironment() = default;

bool AppEnvironment::start(const QStringList& serverArguments)
{
    // The old server is destroyed before the new one is made, so two servers never run at once.
    m_server.reset(); // the one before, when there was one
    m_server = std::make_unique<OrgServer>(serverArguments);
    if (!m_server->start()) {
        m_error = m_server->errorString();
        return false;
    }
    // All four endpoints get the same origin, the IP echo under /ip. They are process environment
    // variables, set before any run that follows this start.
    const QByteArray origin = m_server->origin().toUtf8();
    qputenv("RODODAV_API_ENDPOINT", origin);
    qputenv("RODODAV_SOCKET_ENDPOINT", origin);
    qputenv("RODODAV_UPDATE_ENDPOINT", origin);
    qputenv("RODODAV_IP_ECHO_URL", origin + "/ip");
    return reset();
}

bool AppEnvironment::reset()
{
    forgetSignIn();
    // Without a started server only the token store is reset, and that counts as success.
    if (!m_server) {
        return true;
    }
    // The /reset answer is not checked. Only /config decides: an empty object counts as failure,
    // and the server's error string is kept.
    m_server->control("POST", "/reset");
    const QJsonObject config = m_server->control("POST", "/config", QJsonObject { { "consentRequired", false } });
    if (config.isEmpty()) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

void AppEnvironment::renewHome()
{
    // The previous TempHome is destroyed as soon as it is replaced.
    m_home = std::make_unique<TempHome>();
}

void AppEnvironment::forgetSignIn()
{
    // There is no credential service under Xvfb; the tokens live in memory.
    TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
}

AppWindow::AppWindow(AppEnvironment& environment, Options suiteOptions) : m_environment(environment)
{
    StartOptions options;
    options.ownsProcess = false;
    // The suite's hook is moved in and called after the harness's overrides, so a suite can
    // replace those fakes in turn.
    options.beforeWindow = [this, suiteBeforeWindow = std::move(suiteOptions.beforeWindow)](Container& container) {
        // What the desktop under test lacks.
        container.overrideWith(trayIconProvider, [](Container&) { return std::unique_ptr<TrayIcon>(new FakeTrayIcon); });
        container.overrideWith(
            desktopNotifierProvider, [](Container&) { return std::unique_ptr<DesktopNotifier>(new FakeDesktopNotifier); });
        // Every run starts with the fixed scheme set to dark (true). setDark() changes it through
        // the same provider.
        container.overrideWith(colorSchemeSourceProvider, [](Container&) { return std::make_unique<FixedColorScheme>(true); });
        if (suiteBeforeWindow) {
            suiteBeforeWindow(container);
        }

        // The first location is recorded before any change. The handler appends only when the
        // location differs from the last entry, so repeated signals for one location add nothing.
        // Its context is the router, so the connection ends with it.
        AppRouter& router = container.read(routerProvider);
        m_locations << router.location();
        QObject::connect(&router, &AppRouter::locationChanged, &router, [this, &router] {
            if (m_locations.constLast() != router.location()) {
                m_locations << router.location();
            }
        });
    };
    options.adjustSteps = [this](StartupSteps& steps) {
        // Start-up errors are collected for startupFailures() rather than reported; the second
        // argument is ignored.
        steps.capture = [this](const QString& error, const QString&) { m_startupFailures << error; };
        // The process-wide crash reporter would outlive this run's container.
        steps.initCrashReporter = []() -> QCoro::Task<> { co_return; };
    };
    // Engine and window are kept even when loading fails, so the destructor still tears the engine
    // down.
    AppStart start = startApp(m_container, std::move(options));
    m_engine = std::move(start.engine);
    m_window = start.window;
    // Returns without awaiting start-up; a non-empty m_error makes started() false.
    if (start.outcome != AppStart::Outcome::started) {
        m_error = QStringLiteral("Main.qml did not load");
        return;
    }
    // If the start-up task throws, await rethrows here, out of the constructor.
    await(std::move(start.startup));
    // Either wait timing out sets m_error, so started() is false even though start-up finished.
    if (!QTest::qWaitForWindowExposed(m_window) || !QTest::qWaitForWindowActive(m_window)) {
        m_error = QStringLiteral("the window was not shown and activated");
    }
}

AppWindow::~AppWindow()
{
    // Dialogs the host let go are deleted before their engine.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The engine is reset explicitly, then the QML singletons' container is cleared, both before
    // the m_container member is destroyed.
    m_engine.reset();
    QmlSingletons::setContainer(nullptr);
}

FakeTrayIcon& AppWindow::tray()
{
    // The cast holds only while the provider still gives the FakeTrayIcon installed in the
    // constructor. A suite's beforeWindow that overrides this provider breaks that.
    return static_cast<FakeTrayIcon&>(m_container.read(trayIconProvider));
}

FakeDesktopNotifier& AppWindow::notifier()
{
    return static_cast<FakeDesktopNotifier&>(m_container.read(desktopNotifierProvider));
}

QString AppWindow::location()
{
    return m_container.read(routerProvider).location();
}

QObject* AppWindow::object(const QString& name) const
{
    // m_window is a QPointer, so a destroyed window gives null rather than a dangling pointer.
    return m_window ? findNamed(m_window->contentItem(), name) : nullptr;
}

QQuickItem* AppWindow::item(const QString& name) const
{
    return visualItemOf(object(name));
}

bool AppWindow::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // QTest::qWaitFor processes events between checks and returns the condition's last result.
    return QTest::qWaitFor(condition, timeoutMs);
}

bool AppWindow::waitForLocation(const QString& path, int timeoutMs)
{
    return waitFor([&] { return location() == path; }, timeoutMs);
}

QQuickItem* AppWindow::waitForItem(const QString& name, int timeoutMs)
{
    QQuickItem* found = nullptr;
    // The result of the wait is ignored. found stays null unless the condition succeeded, and the
    // name is looked up again on every check.
    waitFor(
        [&] {
            QObject* candidate = object(name);
            if (!isShown(candidate)) {
                return false;
            }
            // A popup is ready once its enter transition is over.
            if (candidate->inherits("QQuickPopup") && candidate->property("enter").value<QObject*>()
                && candidate->property("enter").value<QObject*>()->property("running").toBool()) {
                return false;
            }
            found = visualItemOf(candidate);
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool AppWindow::waitForGone(const QString& name, int timeoutMs)
{
    return waitFor([&] { return !isShown(object(name)); }, timeoutMs);
}

QQuickItem* AppWindow::focusItem() const
{
    return m_window ? m_window->activeFocusItem() : nullptr;
}

bool AppWindow::hasFocusIn(const QString& name) const
{
    // Walks up from the focus item, so a focused field inside a named container counts for the
    // container too.
    for (QQuickItem* at = focusItem(); at; at = at->parentItem()) {
        if (at->objectName() == name) {
            return true;
        }
    }
    return false;
}

bool AppWindow::waitForFocusIn(const QString& name, int timeoutMs)
{
    return QTest::qWaitFor([&] { return hasFocusIn(name); }, timeoutMs);
}

QString AppWindow::focusPath() const
{
    QStringList names;
    // Unnamed items are skipped. For example, focus in an unnamed text input inside emailField
    // inside loginScreen gives "emailField < loginScreen [QQuickTextInput]".
    for (QQuickItem* at = focusItem(); at; at = at->parentItem()) {
        if (!at->objectName().isEmpty()) {
            names << at->objectName();
        }
    }
    // The loop above already yields an empty list when nothing has focus; this gives that case its
    // own message.
    if (!focusItem()) {
        return QStringLiteral("(no active focus item)");
    }
    return QStringLiteral("%1 [%2]").arg(names.join(QStringLiteral(" < ")), QString::fromLatin1(focusItem()->metaObject()->className()));
}

void AppWindow::type(const QString& text)
{
    for (const QChar c : text) {
        // Each character is sent as its Latin-1 key, so the text must be Latin-1.
        QTest::keyClick(m_window, c.toLatin1());
    }
}

void AppWindow::key(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, Qt::Key(key), modifiers);
}

bool AppWindow::click(const QString& name)
{
    QQuickItem* target = item(name);
    // item() can give a popup's visual item even after it closed, hence the visibility check.
    if (!target || !target->isVisible()) {
        return false;
    }
    click(target);
    return true;
}

void AppWindow::click(QQuickItem* target)
{
    // The item's centre is mapped to scene coordinates: a 100 x 40 item at scene (10, 20) is
    // clicked at (60, 40), rounded by toPoint().
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
}

void AppWindow::wheel(QQuickItem* target, int steps)
{
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    const QPointF global = m_window->mapToGlobal(centre.toPoint());
    // The pointer goes there first, as a person's does.
    QTest::mouseMove(m_window, centre.toPoint());
    // As the window system delivers it: spontaneous, on the clock of the
    // mouse events QTest sends (Qt Quick drops wheel events older than the
    // last pointer event).
    for (int i = 0; i < std::abs(steps); ++i) {
        // 120 is one standard wheel notch, in eighths of a degree. A positive y turns away from
        // the user.
        const QPoint delta(0, steps > 0 ? 120 : -120);
        QWheelEvent event(centre, global, QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Each event is stamped 100000 ms after the last mouse timestamp, so it is newer than
        // every earlier pointer event. Later QTest mouse events continue from that clock.
        QTest::lastMouseTimestamp += 100000;
        event.setTimestamp(QTest::lastMouseTimestamp);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::sendEvent(m_window, &event);
    }
}

bool AppWindow::signInByKeyboard(const QString& email, const QString& password)
{
    // Default timeouts apply here: 10 s for the location and 5 s for the focus.
    if (!waitForLocation(QStringLiteral("/login")) || !waitForFocusIn(QStringLiteral("emailField"))) {
        return false;
    }
    type(email);
    key(Qt::Key_Tab);
    type(password);
    key(Qt::Key_Return);
    return waitForLocation(QStringLiteral("/"), 30000);
}

bool AppWindow::signInChoosingOrganization(int row)
{
    if (!waitForLocation(QStringLiteral("/login")) || !waitForFocusIn(QStringLiteral("emailField"))) {
        return false;
    }
    type(OrgServer::demoEmail());
    key(Qt::Key_Tab);
    type(OrgServer::demoPassword());
    key(Qt::Key_Return);
    // The picker follows the sign-in's answer: waited for as long as that
    // answer is in signInByKeyboard (a first window under the sanitizers
    // takes well over five seconds to get there).
    if (!waitForItem(QStringLiteral("orgRow-1"), 30000) || !waitForFocusIn(QStringLiteral("orgRow-0"))) {
        return false;
    }
    // row Down presses starting from row 0, so row 0 sends none.
    for (int down = 0; down < row; ++down) {
        key(Qt::Key_Down);
    }
    // Enter is pressed only once currentIndex equals row, so it confirms the chosen row.
    if (!waitFor([&] { return item(QStringLiteral("pickerList"))->property("currentIndex").toInt() == row; })) {
        return false;
    }
    key(Qt::Key_Return);
    return waitForGone(QStringLiteral("orgPicker")) && waitForLocation(QStringLiteral("/"));
}

bool AppWindow::signOutByKeyboard()
{
    key(Qt::Key_K, Qt::ControlModifier);
    if (!waitForItem(QStringLiteral("commandPalette"))) {
        return false;
    }
    type(QStringLiteral("settings"));
    key(Qt::Key_Return);
    if (!waitForItem(QStringLiteral("page:/settings"))) {
        return false;
    }
    // At most 60 Tab presses, stopping as soon as the button has focus. The check below catches
    // the case where 60 were not enough.
    for (int tab = 0; tab < 60 && !hasFocusIn(QStringLiteral("signOutButton")); ++tab) {
        key(Qt::Key_Tab);
    }
    if (!hasFocusIn(QStringLiteral("signOutButton"))) {
        return false;
    }
    // Space activates the focused button, which opens the confirmation dialog.
    key(Qt::Key_Space);
    // Short-circuits: each step runs only if the one before succeeded.
    return waitForItem(QStringLiteral("confirmDialog")) && click(QStringLiteral("dialogConfirm"))
        && waitForLocation(QStringLiteral("/login")) && waitForItem(QStringLiteral("signInCard"));
}

void AppWindow::setDark(bool dark)
{
    // Same cast rule as tray(): valid only while the provider still gives the harness's
    // FixedColorScheme.
    static_cast<FixedColorScheme&>(m_container.read(colorSchemeSourceProvider)).set(dark);
}

bool AppWindow::isDark()
{
    return m_container.read(colorSchemeSourceProvider).prefersDark();
}

QString AppWindow::savePng(const QString& name)
{
    if (!m_window) {
        return QString();
    }
    // The suffix follows the theme now: "01-timer" in the dark theme is saved as "01-timer-dark".
    // Gives "" when the window is gone.
    return test::savePng(*m_window, name + (isDark() ? QStringLiteral("-dark") : QStringLiteral("-light")), {}, m_environment.suite());
}

bool AppWindow::savePngInBothThemes(const QString& name)
{
    // False without a window. Otherwise the theme switching and restoring are left to the
    // screenshots helper.
    return m_window
        && test::savePngInBothThemes(
            *m_window, static_cast<FixedColorScheme&>(m_container.read(colorSchemeSourceProvider)), name, {}, {}, m_environment.suite());
}

} // namespace rododav::test
