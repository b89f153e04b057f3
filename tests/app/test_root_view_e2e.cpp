// The real root view end to end against the bundled local organisation
// server, in a real window under Xvfb:
//   1. an empty profile: "/loading", then "/login";
//   2. after signing in through the API, a restart with the stored session:
//      "/loading" (the server holds the session check back a moment), then
//      "/" inside the shell; the new-device check pings the server.
// The app is started as the executable starts it (support/app_window.h).
// Every screen passed is saved as a PNG in both themes under
// <build>/screenshots/test_root_view_e2e/.
#include "core/network/token_storage.h"
#include "core/platform/system_info/system_info.h"
#include "core/router/app_router.h"
#include "core/signin/auth_provider.h"
#include "core/storage/memory_secret_store.h"
#include "core/storage/preference_store.h"
#include "core/toasts/toast_notifier.h"
#include "core/wiring/service_wiring.h"
#include "features/shell/dialog_host.h"
#include "support/app_window.h"
#include "support/await.h"
#include "support/fakes/fake_system_info.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace rododav;

namespace {
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Holds the credential store's answers while closed.
class Gate : public QObject {
    Q_OBJECT

public:
    bool closed = false;
    void open()
    {
        closed = false;
        emit opened();
    }

signals:
    void opened();
};

// The credential store answers over D-Bus, never at once; so does this one,
// and not before its gate is open.
class AsyncSecretStore : public SecretStore {
public:
    explicit AsyncSecretStore(Gate& gate) : m_gate(gate) { }

    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        auto turn = nextTurn();
        co_await std::move(turn);
        if (m_gate.closed) {
            auto opened = qCoro(&m_gate, &Gate::opened);
            co_await std::move(opened);
        }
        auto reading = m_memory.read(name);
        co_return co_await std::move(reading);
    }
    QCoro::Task<> write(QString name, QString secret) override { return m_memory.write(std::move(name), std::move(secret)); }
    QCoro::Task<> remove(QString name) override { return m_memory.remove(std::move(name)); }

private:
    static QCoro::Task<> nextTurn()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
    Gate& m_gate;
    MemorySecretStore m_memory;
};

// One run of the app (support/app_window.h).
class AppRun {
public:
    explicit AppRun(test::AppEnvironment& environment)
        : app(environment), locations(app.locations()), startupFailures(app.startupFailures()), container(app.container()),
          window(app.window())
    {
    }

    QString location() { return container.read(routerProvider).location(); }
    QQuickItem* item(const QString& name) { return window ? findItem(window->contentItem(), name) : nullptr; }

    test::AppWindow app;
    const QStringList& locations; // every location the router took, the first included
    const QStringList& startupFailures;
    Container& container;
    QQuickWindow* window;
};
} // namespace

class TestRootViewEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;
    test::OrgServer* m_server = nullptr;
    Gate m_credentials;

    void saveBothThemes(AppRun& run, const QString& name) { QVERIFY2(run.app.savePngInBothThemes(name), qPrintable(name)); }

private slots:
    void initTestCase()
    {
        // The timer screen's first-run consent wizard is covered by its own
        // suites; here the organisation asks for none (the environment's
        // default), so the window stays clear.
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_root_view_e2e"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
        m_server = &m_env->server();
        TokenStorage::instance().replaceSecretStore(std::make_unique<AsyncSecretStore>(m_credentials));
    }

    void cleanupTestCase()
    {
        m_server = nullptr;
        m_env.reset();
    }

    void fromLoadingToLoginThenWithAStoredSessionToTheTimer()
    {
        // 1. An empty profile.
        {
            AppRun run(*m_env);
            QVERIFY2(run.app.started(), qPrintable(run.app.errorString()));
            QVERIFY(run.window->isVisible());
            QCOMPARE(run.window->title(), QStringLiteral("Talvo Rododav"));
            QCOMPARE(run.window->size(), QSize(380, 680));
            QTRY_COMPARE(run.location(), QStringLiteral("/login"));
            QCOMPARE(run.locations, (QStringList { "/loading", "/login" }));
            QTRY_VERIFY(run.item("loginScreen") && run.item("loginScreen")->opacity() == 1.0);
            QTRY_VERIFY(run.item("signInCard") && run.item("signInCard")->opacity() == 1.0); // its own fade-in
            QVERIFY(!run.item("loadingScreen"));
            QVERIFY(run.startupFailures.isEmpty());
            saveBothThemes(run, QStringLiteral("01-login"));
        }

        // Sign in through the API, as the sign-in screen does, but outside the
        // app: the session is stored and the device is not checked yet.
        {
            Container signIn;
            installServiceWiring(signIn);
            signIn.overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new test::FakeSystemInfo); });
            AuthNotifier& auth = signIn.read(authStateProvider);
            test::await(auth.build());
            test::await(auth.login(test::OrgServer::demoEmail(), test::OrgServer::demoPassword()));
            QVERIFY(auth.current().isAuthenticated());
            test::await(signIn.read(preferenceStoreProvider).flush());
        }
        // A restart: the tokens are in the credential store, nothing is in memory.
        {
            const auto access = test::await(TokenStorage::instance().getAccessToken());
            const auto refresh = test::await(TokenStorage::instance().getRefreshToken());
            QVERIFY(access && refresh);
            auto store = std::make_unique<AsyncSecretStore>(m_credentials);
            test::await(store->write(QStringLiteral("access_token"), *access));
            test::await(store->write(QStringLiteral("refresh_token"), *refresh));
            TokenStorage::instance().replaceSecretStore(std::move(store));
        }
        m_server->control("DELETE", "/requests");
        // The credential store is slow to answer this time, so the loading screen can be seen.
        m_credentials.closed = true;

        // 2. A restart with the stored session.
        {
            AppRun run(*m_env);
            QVERIFY2(run.app.started(), qPrintable(run.app.errorString()));
            QCOMPARE(run.location(), QStringLiteral("/loading"));
            QTRY_VERIFY(run.item("loadingContent") && run.item("loadingContent")->opacity() == 1.0);
            QVERIFY(!run.item("loadingStatus")->property("text").toString().isEmpty());
            saveBothThemes(run, QStringLiteral("02-loading"));
            QCOMPARE(run.location(), QStringLiteral("/loading"));
            m_credentials.open();

            QTRY_COMPARE_WITH_TIMEOUT(run.location(), QStringLiteral("/"), 10000);
            QCOMPARE(run.locations, (QStringList { "/loading", "/" }));
            QTRY_VERIFY(run.item("page:/") && run.item("page:/")->opacity() == 1.0);
            QVERIFY(run.item("appShell"));
            QVERIFY(run.item("titleBar"));
            QTRY_VERIFY(!run.item("loadingScreen"));
            saveBothThemes(run, QStringLiteral("03-timer"));

            // Toasts cover none of the controls at the top: the title bar's
            // buttons, the header's, the tab strip's settings gear, a banner's.
            {
                using namespace std::chrono_literals;
                ToastNotifier& toasts = run.container.read(toastProvider);
                toasts.show(QStringLiteral("Back online \u2014 syncing..."), ToastType::success, 60s);
                toasts.show(QStringLiteral("Offline \u2014 stop queued for sync"), ToastType::warning, 60s);
                toasts.show(QStringLiteral("Server rejected stop operation \u2014 cannot recover"), ToastType::error, 60s);
                QTRY_VERIFY(run.item("toastColumn") && run.item("toastColumn")->height() > 100);
                run.window->grabWindow(); // lays the cards out
                QQuickItem* column = run.item("toastColumn");
                const QRectF toastArea = column->mapRectToScene(QRectF(0, 0, column->width(), column->height()));
                int checked = 0;
                for (const char* name : { "minimizeButton", "closeButton", "miniModeButton", "paletteButton", "switchOrgButton",
                         "settingsAction", "updateRetry" }) {
                    QQuickItem* control = run.item(QLatin1String(name));
                    if (!control || !control->isVisible()) {
                        continue;
                    }
                    ++checked;
                    const QRectF area = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
                    QVERIFY2(!toastArea.intersects(area), name);
                }
                QVERIFY(checked >= 5);
                saveBothThemes(run, QStringLiteral("03b-toasts"));
                const QList<Toast> shown = toasts.toasts();
                for (const Toast& toast : shown) {
                    toasts.dismiss(toast.id);
                }
            }

            // The restored sign-in counts as newly signed in: the device is checked once.
            QTRY_COMPARE(m_server->control("GET", "/requests?path=/api/auth/devices/ping").value("requests").toArray().size(), 1);

            // The title bar's close asks first.
            QQuickItem* close = run.item("closeButton");
            QVERIFY(close);
            const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
            QTest::mouseClick(run.window, Qt::LeftButton, {}, centre.toPoint());
            QTRY_VERIFY(run.item("closeConfirmation")->isVisible() && run.item("closeConfirmation")->opacity() == 1.0);
            saveBothThemes(run, QStringLiteral("04-close-confirmation"));

            // The window's own close request goes through the quit dialog on the overlay.
            QTest::mouseClick(run.window, Qt::LeftButton, {}, QPoint(40, 400)); // outside: dismissed
            QTRY_VERIFY(!run.item("closeConfirmation")->isVisible());
            DialogHost& dialogs = run.container.read(dialogHostProvider);
            run.window->close();
            QTRY_COMPARE(dialogs.openCount(), 1);
            QObject* quit = dialogs.openDialogs().constFirst();
            QCOMPARE(quit->objectName(), QStringLiteral("quitDialog"));
            QTRY_COMPARE(quit->property("opacity").toReal(), 1.0);
            QVERIFY(run.window->isVisible());
            saveBothThemes(run, QStringLiteral("05-quit-dialog"));
            QTest::mouseClick(run.window, Qt::LeftButton, {}, QPoint(20, 60)); // outside: nothing happens
            QTRY_COMPARE(dialogs.openCount(), 0);
            QVERIFY(run.window->isVisible());
            QVERIFY(run.startupFailures.isEmpty());
        }
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestRootViewEndToEnd)
#include "test_root_view_e2e.moc"
