#include "app/talvo_rododav_app.h"

#include "app/app_quitter.h"
#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/identity_scope.h"
#include "core/identity/session_control.h"
#include "core/platform/single_instance/single_instance.h"
#include "core/platform/tray/tray_host.h"
#include "core/router/app_router.h"
#include "core/services/api/rododav_api.h"
#include "core/services/device/device_identity_service.h"
#include "core/services/focus/focus_service.h"
#include "core/services/pomodoro/pomodoro_service.h"
#include "core/signin/auth_provider.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/wiring/window_state.h"
#include "features/analytics/figure_freshness.h"
#include "features/auth/device_verification_modal.h"
#include "features/palette/command_palette.h"
#include "features/shell/close_questions.h"
#include "features/shell/dialog_host.h"
#include "features/shell/window_control.h"

#include <QJsonValue>
#include <QTimer>

namespace rododav {

namespace {
    constexpr const char* kComponent = "App";

    bool isExactlyTrue(const QJsonValue& value)
    {
        return value.isBool() && value.toBool();
    }

    QCoro::Task<QVariant> emptyAnswer()
    {
        co_return QVariant();
    }

    std::optional<QString> textOf(const QJsonValue& value)
    {
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        return value.isString() ? value.toString() : value.toVariant().toString();
    }
} // namespace

bool isNewlySignedIn(const std::optional<AuthState>& prev, const std::optional<AuthState>& next)
{
    if (!next || !next->isAuthenticated() || next->userId().isEmpty()) {
        return false;
    }
    return !(prev && prev->isAuthenticated());
}

DeviceCheckVerdict deviceCheckVerdict(const QJsonObject& answer)
{
    const bool trusted = isExactlyTrue(answer.value(QStringLiteral("trusted")));
    const bool requiresVerification = isExactlyTrue(answer.value(QStringLiteral("requiresVerification")));
    if (requiresVerification) {
        return DeviceCheckVerdict::askForCode;
    }
    if (trusted && !RododavApi::isPingFallback(answer)) {
        return DeviceCheckVerdict::storeTrust;
    }
    return DeviceCheckVerdict::stop;
}

QUrl TalvoRododavApp::trackingCloseDialogUrl()
{
    return qmlModuleUrl(QStringLiteral("features/shell/TrackingCloseDialog.qml"));
}

QUrl TalvoRododavApp::quitDialogUrl()
{
    return qmlModuleUrl(QStringLiteral("features/shell/QuitDialog.qml"));
}

TalvoRododavApp::TalvoRododavApp(Container& container, WindowControl& window, Hooks hooks, QObject* parent)
    : QObject(parent), m_container(container), m_window(&window), m_hooks(std::move(hooks)), m_router(container.read(routerProvider))
{
    // The window listener lives as long as this state.
    connect(&window, &WindowControl::resized, this, &TalvoRododavApp::onWindowResize);
    connect(&window, &WindowControl::focused, this, &TalvoRododavApp::onWindowFocus);
    connect(&window, &WindowControl::closeRequested, this, &TalvoRododavApp::onWindowClose);
    StateCell<bool>& shown = container.read(windowShownProvider);
    shown.set(window.isShown());
    connect(&window, &WindowControl::visibilityChanged, this, [this, &shown] {
        if (m_window) {
            shown.set(m_window->isShown());
        }
    });
    connect(&container.read(commandPaletteRequestProvider), &StateCellBase::changed, this,
        [this] { fireAndForget(openPalette(), QStringLiteral("App")); });
    // The tray's "Settings".
    connect(&container.read(settingsRouteRequestProvider), &StateCellBase::changed, this,
        [this] { m_router.push(QStringLiteral("/settings")); });
    // Views that cannot reach quitApp (the timer screen after "Stop & Close").
    connect(&container.read(quitRequestProvider), &StateCellBase::changed, this, &TalvoRododavApp::quit);
    // A later launch hands over to this one: its window comes to the front.
    connect(&container.read(singleInstanceProvider), &SingleInstance::activationRequested, this, &TalvoRododavApp::onShowWindow);
    // A window hidden to a tray that goes away would be out of reach.
    connect(&container.read(trayHostProvider), &TrayHost::availabilityChanged, this, &TalvoRododavApp::onTrayHostChanged);
}

void TalvoRododavApp::onTrayHostChanged()
{
    if (m_container.read(trayHostProvider).isAvailable() || !m_window || m_window->isVisible()) {
        return;
    }
    log::info(kComponent, QStringLiteral("The tray host went away; showing the window"));
    onShowWindow();
}

TalvoRododavApp::~TalvoRododavApp() = default;

void TalvoRododavApp::mount()
{
    if (m_mounted) {
        return;
    }
    AuthNotifier& auth = m_container.read(authStateProvider);
    connect(&auth.state(), &AsyncValueBase::changed, this, &TalvoRododavApp::onAuthChanged);
    // Dialogs opened from C++ controllers (the sign-in views) go through the host.
    DialogHost& host = m_container.read(dialogHostProvider);
    QPointer<DialogHost> guardedHost(&host);
    m_container.read(dialogOpenerProvider).setHandler([guardedHost](QUrl url, QVariantMap properties) -> QCoro::Task<QVariant> {
        if (!guardedHost) {
            return emptyAnswer();
        }
        return guardedHost->show(std::move(url), std::move(properties));
    });
    // Each person's figures built from the entries follow every change from
    // their sign-in on (the scope is made here if nobody made it before).
    // Made once the change of identity has been told to everyone, not in
    // the middle of it.
    followIdentityScope(m_container, this, [this](IdentityScope* scope) {
        QTimer::singleShot(0, this, [guarded = QPointer<IdentityScope>(scope)] {
            if (guarded) {
                guarded->read(figureFreshnessProvider);
            }
        });
    });
    m_mounted = true;
    emit mountedChanged();
    // A sign-in restored before the first build counts as a change too.
    onAuthChanged();
}

void TalvoRododavApp::onAuthChanged()
{
    const std::optional<AuthState> next = m_container.read(authStateProvider).state().value();
    const std::optional<AuthState> prev = std::exchange(m_lastAuth, next);
    if (isNewlySignedIn(prev, next)) {
        // Held at once, before any wait: a timer screen built by the same
        // change finds the check open and keeps its consent wizard back.
        SignInSteps::Hold checking = m_container.read(signInStepsProvider).hold(SignInSteps::Step::deviceCheck);
        fireAndForget(checkDeviceOfSignIn(std::move(checking)), QStringLiteral("App"));
    }
}

QCoro::Task<> TalvoRododavApp::checkDeviceOfSignIn(SignInSteps::Hold checking)
{
    QPointer<TalvoRododavApp> self(this);
    QPointer<SignInSteps> steps(&m_container.read(signInStepsProvider));
    // The code is asked for only once the picker is resolved, and for the
    // person signed in then (a sign-out meanwhile ends the check).
    auto chosen = steps->organizationChosen();
    co_await std::move(chosen);
    if (!self) {
        co_return;
    }
    const AuthState now = m_container.read(authStateProvider).current();
    if (!now.isAuthenticated() || now.userId().isEmpty()) {
        co_return;
    }
    auto check = _ensureDeviceTrusted(now.userId());
    co_await std::move(check);
    checking.release();
}

// ---- window events ----------------------------------------------------------

void TalvoRododavApp::onWindowResize()
{
    if (m_container.read(miniModeProvider).value() || !m_window) {
        return;
    }
    m_container.read(normalWindowSizeProvider).set(m_window->size());
}

void TalvoRododavApp::onWindowFocus()
{
    m_container.read(windowFocusCountProvider).request();
}

void TalvoRododavApp::onWindowClose()
{
    fireAndForget(closeFlow(), QStringLiteral("App"));
}

QCoro::Task<> TalvoRododavApp::closeFlow()
{
    QPointer<TalvoRododavApp> self(this);
    if (m_window) {
        m_window->show();
        m_window->focus();
    }
    if (!m_mounted || !hasNavigator()) {
        co_return; // the window stays open
    }
    if (m_container.read(isTrackingActiveProvider).value()) {
        const TrackingCloseQuestion question
            = trackingCloseQuestion(m_container.read(isTrackingPausedProvider).value(), m_container.read(trayHostProvider).isAvailable());
        auto asked = showDialog(trackingCloseDialogUrl(), question.properties());
        const QVariant result = co_await std::move(asked);
        if (!self) {
            co_return;
        }
        const QString choice = result.typeId() == QMetaType::QString ? result.toString() : QString();
        if (choice == QLatin1String("hide") || choice == QLatin1String("minimize")) {
            // Hidden only while a tray host can bring the window back (it
            // may have gone while the question was open).
            if (m_window) {
                if (m_container.read(trayHostProvider).isAvailable()) {
                    m_window->hide();
                } else {
                    m_window->minimize();
                }
            }
        } else if (choice == QLatin1String("stop")) {
            requestStopThenQuit(m_container);
        }
        co_return;
    }
    auto asked = showDialog(quitDialogUrl(), {});
    const QVariant result = co_await std::move(asked);
    if (!self || !isExactlyTrue(result)) {
        co_return;
    }
    quit();
}

void TalvoRododavApp::quit()
{
    if (m_hooks.quitApp) {
        m_hooks.quitApp();
    } else {
        quitApp(m_container);
    }
}

void TalvoRododavApp::toggleMiniMode()
{
    rododav::toggleMiniMode(m_container, m_window);
}

// ---- shortcuts and palette --------------------------------------------------

void TalvoRododavApp::onPalette()
{
    fireAndForget(openPalette(), QStringLiteral("App"));
}

void TalvoRododavApp::onToggleTimer()
{
    m_container.read(timerToggleRequestProvider).request();
}

void TalvoRododavApp::onShowWindow()
{
    if (m_window) {
        m_window->show();
        m_window->focus();
    }
}

void TalvoRododavApp::onTogglePomodoro()
{
    if (m_hooks.togglePomodoro) {
        m_hooks.togglePomodoro();
        return;
    }
    PomodoroService& pomodoro = m_container.read(pomodoroProvider);
    if (pomodoro.state().isActive) {
        pomodoro.disable();
    } else {
        // On, with its first work phase started at once.
        pomodoro.enable();
        pomodoro.start();
    }
}

void TalvoRododavApp::onToggleFocus()
{
    if (m_hooks.toggleFocus) {
        m_hooks.toggleFocus();
        return;
    }
    FocusService& focus = m_container.read(focusServiceProvider);
    if (focus.state().isActive) {
        focus.stop();
    } else {
        focus.start(); // the service's defaults: no task name, 60 minutes
    }
}

QList<PaletteAction> TalvoRododavApp::_buildPaletteActions()
{
    QPointer<TalvoRododavApp> self(this);
    Container& c = m_container;
    AppRouter& router = m_router;
    return {
        { QStringLiteral("Toggle Timer"), QStringLiteral("Ctrl+Alt+T"), QStringLiteral("timer"),
            [&c] { c.read(timerToggleRequestProvider).request(); } },
        // The header's Mini Mode glyph: "minimize" draws as a bare dash.
        { QStringLiteral("Mini Mode"), QStringLiteral("Ctrl+Alt+M"), QStringLiteral("picture_in_picture_alt"),
            [self] {
                if (self) {
                    self->toggleMiniMode();
                }
            } },
        { QStringLiteral("Analytics"), QString(), QStringLiteral("bar_chart"),
            [&c, &router] {
                c.read(viewIndexProvider).set(1);
                router.go(QStringLiteral("/"));
            } },
        { QStringLiteral("Calendar"), QString(), QStringLiteral("calendar_month"),
            [&c, &router] {
                c.read(viewIndexProvider).set(2);
                router.go(QStringLiteral("/"));
            } },
        { QStringLiteral("This Week's Entries"), QString(), QStringLiteral("view_list"),
            [&router] { router.push(QStringLiteral("/entries")); } },
        { QStringLiteral("Settings"), QString(), QStringLiteral("settings"), [&router] { router.push(QStringLiteral("/settings")); } },
    };
}

QCoro::Task<> TalvoRododavApp::openPalette()
{
    QPointer<TalvoRododavApp> self(this);
    if (!m_mounted || !hasNavigator()) {
        co_return;
    }
    // The palette shows the actions and resolves with the index of the chosen
    // one once it has closed (nothing when dismissed); the action runs here,
    // after the palette is gone, from the page under it.
    const QList<PaletteAction> actions = _buildPaletteActions();
    QVariantList shown;
    for (const PaletteAction& action : actions) {
        shown.append(QVariantMap { { QStringLiteral("label"), action.label }, { QStringLiteral("shortcut"), action.shortcut },
            { QStringLiteral("icon"), action.icon } });
    }
    auto asked = showDialog(CommandPalette::component(), QVariantMap { { QStringLiteral("actions"), shown } });
    const QVariant chosen = co_await std::move(asked);
    if (!self) {
        co_return;
    }
    bool ok = false;
    const int index = chosen.isValid() ? chosen.toInt(&ok) : -1;
    if (ok && index >= 0 && index < actions.size()) {
        actions.at(index).onSelected();
    }
}

// ---- new-device check -------------------------------------------------------

QCoro::Task<> TalvoRododavApp::_ensureDeviceTrusted(QString userId)
{
    QPointer<TalvoRododavApp> self(this);
    // Any failure ends the check silently: nothing shown, nothing stored, so it
    // runs again at the next sign-in.
    try {
        DeviceIdentityService& identity = m_container.read(deviceIdentityServiceProvider);
        RododavApi& api = m_container.read(rododavApiProvider);
        auto known = identity.isTrustedFor(userId);
        if (co_await std::move(known)) {
            co_return;
        }
        if (!self) {
            co_return;
        }
        QJsonObject body = identity.toJson().toJsonObject();
        body.insert(QStringLiteral("userId"), userId);
        auto ping = api.pingDevice(body);
        const QJsonObject answer = co_await std::move(ping);
        if (!self) {
            co_return;
        }
        switch (deviceCheckVerdict(answer)) {
        case DeviceCheckVerdict::storeTrust: {
            auto mark = identity.markTrustedFor(userId);
            co_await std::move(mark);
            co_return;
        }
        case DeviceCheckVerdict::stop:
            co_return;
        case DeviceCheckVerdict::askForCode:
            break;
        }
        if (!hasNavigator()) {
            co_return;
        }
        QVariantMap properties { { QStringLiteral("deviceId"), identity.current().id() },
            { QStringLiteral("verificationId"), textOf(answer.value(QStringLiteral("verificationId"))).value_or(QString()) } };
        if (const auto deliveredTo = textOf(answer.value(QStringLiteral("deliveredTo")))) {
            properties.insert(QStringLiteral("deliveredTo"), *deliveredTo);
        }
        // The dialog opens on the window's overlay, so a page stack rebuilt
        // meanwhile cannot take it away.
        auto asked = showDialog(DeviceVerificationModal::component(), properties);
        const QVariant result = co_await std::move(asked);
        if (!self || !isExactlyTrue(result)) {
            co_return;
        }
        auto mark = identity.markTrustedFor(userId);
        co_await std::move(mark);
    } catch (...) {
    }
}

QCoro::Task<QVariant> TalvoRododavApp::showDialog(QUrl url, QVariantMap properties)
{
    if (m_hooks.showDialog) {
        return m_hooks.showDialog(std::move(url), std::move(properties));
    }
    return m_container.read(dialogHostProvider).show(std::move(url), std::move(properties));
}

bool TalvoRododavApp::hasNavigator() const
{
    if (m_hooks.hasNavigator) {
        return m_hooks.hasNavigator();
    }
    return m_container.read(dialogHostProvider).isMounted();
}

} // namespace rododav
