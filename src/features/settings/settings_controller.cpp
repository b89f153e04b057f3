/*
 * Backs the settings page with profile text from the auth state, one write per control into the
 * settings store, device rows, the organisation's screenshot interval, and the reset and sign-out
 * confirmations. attach fills the service pointers either from the container or from the test
 * constructor, then starts loading the device info. Each write is a fire-and-forget update that
 * merges an AppSettingsChanges into the current settings. Reset and sign-out first open a confirm
 * dialog, act only on an answer of exactly true, and emit actionFinished either way.
 */
#include "features/settings/settings_controller.h"

#include "core/config/endpoints.h"
#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/session_control.h"
#include "core/platform/system_info/system_info.h"
#include "core/services/device/device_info_service.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/settings/settings_notifier.h"
#include "core/signin/auth_provider.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/wiring/service_wiring.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace rododav {

SettingsController::SettingsController(QObject* parent) : ContainerController(ContainerRule::ignoresNone, parent)
{
}

SettingsController::SettingsController(SettingsNotifier& settings, AuthNotifier* auth, SessionControl& session, const SystemInfo& system,
    DialogOpener& dialogs, QObject* parent)
    : SettingsController(parent)
{
    attach(settings, auth, session, system, dialogs);
}

SettingsController::~SettingsController() = default;

void SettingsController::attach(Container* container)
{
    attach(container->read(settingsProvider), &container->read(authStateProvider), container->read(sessionControlProvider),
        container->read(systemInfoProvider), container->read(dialogOpenerProvider));
    // The organisation's settings arrive while a session runs, so the
    // service exists then; without it the organisation has set nothing yet.
    followScreenshotSettings(container->peek(screenshotServiceProvider));
}

void SettingsController::followScreenshotSettings(ScreenshotService* service)
{
    // Drops every connection from the previous service to this controller before following another
    // one.
    if (m_screenshots) {
        disconnect(m_screenshots, nullptr, this, nullptr);
    }
    m_screenshots = service;
    if (service) {
        connect(service, &ScreenshotService::settingsChanged, this, &SettingsController::organizationSettingsChanged);
    }
    // Emitted even for the same service or a null one, so both organisation properties are read
    // again.
    emit organizationSettingsChanged();
}

double SettingsController::organizationCaptureMinutes() const
{
    // Zero means the organisation sets no interval, either because there is no screenshot service
    // or because its settings leave the interval unset.
    if (!m_screenshots || !m_screenshots->settings().setsInterval()) {
        return 0;
    }
    // Converts seconds to minutes and keeps the fraction: 90 s gives 1.5.
    return m_screenshots->settings().captureInterval() / 60.0;
}

QString SettingsController::organizationCaptureText() const
{
    if (!m_screenshots || !m_screenshots->settings().setsInterval()) {
        return QString();
    }
    const int seconds = m_screenshots->settings().captureInterval();
    // Whole minutes read "2 min" for 120 s; otherwise the text shows minutes and seconds, so 90 s
    // reads "1m 30s" and 45 s reads "0m 45s".
    const QString every = seconds % 60 == 0 ? QString::number(seconds / 60) + QStringLiteral(" min")
                                            : QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("Set by your organization: about every ") + every;
}

void SettingsController::attach(
    SettingsNotifier& settings, AuthNotifier* auth, SessionControl& session, const SystemInfo& system, DialogOpener& dialogs)
{
    m_dialogs = &dialogs;
    m_settings = &settings;
    m_auth = auth;
    m_session = &session;
    m_system = &system;
    if (auth) {
        // The profile properties follow every change of the auth state; without an AuthNotifier
        // they stay empty.
        connect(&auth->state(), &AsyncValueBase::changed, this, &SettingsController::profileChanged);
    }
    emit profileChanged();
    loadDeviceInfo(); // once per page
}

QString SettingsController::displayName() const
{
    return m_auth ? m_auth->current().displayName() : QString();
}
QString SettingsController::email() const
{
    return m_auth ? m_auth->current().email() : QString();
}
QString SettingsController::organizationName() const
{
    return m_auth ? m_auth->current().organizationName() : QString();
}

QString SettingsController::_initials(const QString& name, bool signedIn)
{
    // When signed out, the source is "?", which is a single word and yields itself.
    const QString source = signedIn ? name : QStringLiteral("?");
    const QStringList words = source.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // With fewer than two words the result is the first character upper-cased, so "alex" gives
    // "A"; an empty name gives "?".
    if (words.size() < 2) {
        return source.isEmpty() ? QStringLiteral("?") : source.left(1).toUpper();
    }
    // Only the first two words count: "mary ann smith" gives "MA".
    return (words.at(0).left(1) + words.at(1).left(1)).toUpper();
}

QString SettingsController::version()
{
    return rododav::appVersion();
}

QString SettingsController::serverHost()
{
    QString base = endpoints::apiBaseUrl();
    base.remove(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://")));
    base.remove(QStringLiteral("/api"));
    return base;
}

QVariantList SettingsController::deviceInfo() const
{
    QVariantList rows;
    // Builds one map per row, in the order the collection returned them.
    for (const auto& [label, value] : m_deviceInfo) {
        rows.append(QVariantMap { { QStringLiteral("label"), label }, { QStringLiteral("value"), value } });
    }
    return rows;
}

void SettingsController::write(const AppSettingsChanges& changes)
{
    if (!m_settings) {
        return;
    }
    // The changes are copied into the updater, which merges them into whatever settings the store
    // holds when the update runs; with no store attached, nothing is written.
    fireAndForget(m_settings->update([changes](const AppSettings& s) { return s.copyWith(changes); }), QStringLiteral("Settings"));
}

namespace {
    // A slider's step as a whole number, half away from zero.
    int whole(double value)
    {
        // std::lround turns 2.5 into 3, -2.5 into -3 and 2.4 into 2.
        return static_cast<int>(std::lround(value));
    }
} // namespace

void SettingsController::setDailyGoalHours(double hours)
{
    write({ .dailyGoalHours = hours });
}

void SettingsController::setWeeklyTargetHours(double hours)
{
    write({ .weeklyTargetHours = hours });
}

void SettingsController::setIdleTimeoutMinutes(double minutes)
{
    write({ .idleTimeoutMinutes = whole(minutes) });
}

void SettingsController::setScreenshotIntervalMinutes(double minutes)
{
    write({ .screenshotIntervalMinutes = whole(minutes) });
}

void SettingsController::setPomodoroWorkMinutes(double minutes)
{
    write({ .pomodoroWorkMinutes = whole(minutes) });
}

void SettingsController::setPomodoroShortBreakMinutes(double minutes)
{
    write({ .pomodoroShortBreakMinutes = whole(minutes) });
}

void SettingsController::setPomodoroLongBreakMinutes(double minutes)
{
    write({ .pomodoroLongBreakMinutes = whole(minutes) });
}

void SettingsController::setPomodorosBeforeLongBreak(double count)
{
    write({ .pomodorosBeforeLongBreak = whole(count) });
}

void SettingsController::setBreakReminderIntervalMinutes(double minutes)
{
    write({ .breakReminderIntervalMinutes = whole(minutes) });
}

void SettingsController::setAppUsageEnabled(bool on)
{
    write({ .appUsageEnabled = on });
}

void SettingsController::setUrlTrackingEnabled(bool on)
{
    write({ .urlTrackingEnabled = on });
}

void SettingsController::setBreakReminderEnabled(bool on)
{
    write({ .breakReminderEnabled = on });
}

void SettingsController::setIdleAction(const QString& action)
{
    if (action.isEmpty()) {
        return;
    }
    write({ .idleAction = action });
}

void SettingsController::loadDeviceInfo()
{
    fireAndForget(_loadDeviceInfo(), QStringLiteral("Settings"));
}

QCoro::Task<> SettingsController::_loadDeviceInfo()
{
    // With no system info to read, or a collection already running, the call does nothing, so
    // repeated calls cannot start overlapping services.
    if (!m_system || m_loading) {
        co_return;
    }
    QPointer<SettingsController> self(this);
    m_loading = true;
    // Emitted with m_loading set, so the page can show its loading state.
    emit deviceInfoChanged();
    // The service is parented to this controller, so it goes with the controller if that is
    // destroyed during the wait; otherwise deleteLater below releases it.
    auto* service = new DeviceInfoService(*m_system, this);
    QPointer<DeviceInfoService> serviceAlive(service);
    std::optional<DeviceInfoService::Rows> rows;
    QString failure;
    try {
        auto task = service->collect();
        rows = co_await std::move(task);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    // A collect that yields no rows without throwing is logged with an empty reason.
    if (!rows) {
        log::warning("Settings", QStringLiteral("Device info failed: ") + failure);
    }
    if (!self) {
        co_return;
    }
    if (serviceAlive) {
        serviceAlive->deleteLater();
    }
    // Any failure still ends with one "Error" row, and hasDeviceInfo turns true either way.
    m_deviceInfo = rows ? *rows : DeviceInfoService::Rows { { QStringLiteral("Error"), QStringLiteral("Could not load device info") } };
    m_hasDeviceInfo = true;
    m_loading = false;
    emit deviceInfoChanged();
}

namespace {
    // Opens the shared confirm dialog with these four properties and resolves to whatever value
    // the dialog returns.
    QCoro::Task<QVariant> ask(DialogOpener& dialogs, QString title, QString text, QString confirmLabel, QString confirmKind)
    {
        const QVariantMap properties { { QStringLiteral("title"), title }, { QStringLiteral("text"), text },
            { QStringLiteral("confirmLabel"), confirmLabel }, { QStringLiteral("confirmKind"), confirmKind } };
        auto shown = dialogs.open(qmlModuleUrl(QStringLiteral("core/controls/TalvoConfirmDialog.qml")), properties);
        co_return co_await std::move(shown);
    }
} // namespace

void SettingsController::askReset()
{
    fireAndForget(_askReset(), QStringLiteral("Settings"));
}

void SettingsController::askSignOut()
{
    fireAndForget(_askSignOut(), QStringLiteral("Settings"));
}

QCoro::Task<> SettingsController::_askReset()
{
    if (!m_dialogs) {
        co_return;
    }
    QPointer<SettingsController> self(this);
    auto asked = ask(*m_dialogs, QStringLiteral("Reset Settings?"), QStringLiteral("All settings will return to defaults."),
        QStringLiteral("Reset"), QStringLiteral("filled"));
    // The answer is passed on unchecked; _resetDefaults decides whether it counts as a
    // confirmation.
    const QVariant answer = co_await std::move(asked);
    if (!self) {
        co_return;
    }
    auto reset = _resetDefaults(answer);
    co_await std::move(reset);
}

QCoro::Task<> SettingsController::_askSignOut()
{
    if (!m_dialogs) {
        co_return;
    }
    QPointer<SettingsController> self(this);
    auto asked = ask(*m_dialogs, QStringLiteral("Sign Out?"),
        QStringLiteral("You will be returned to the login screen. Pending offline data will be kept and synced on next login."),
        QStringLiteral("Sign Out"), QStringLiteral("danger"));
    const QVariant answer = co_await std::move(asked);
    if (!self) {
        co_return;
    }
    auto signingOut = _signOut(answer);
    co_await std::move(signingOut);
}

void SettingsController::resetDefaults(const QVariant& dialogResult)
{
    fireAndForget(_resetDefaults(dialogResult), QStringLiteral("Settings"));
}

QCoro::Task<> SettingsController::_resetDefaults(QVariant dialogResult)
{
    // When cancelled or unattached, the page is still told the action is over.
    if (!isExactlyTrue(dialogResult) || !m_settings) {
        emit actionFinished();
        co_return;
    }
    QPointer<SettingsController> self(this);
    // The page's values come from the store, which holds the defaults once
    // clearAll has removed every key.
    auto task = m_settings->clearAll();
    co_await std::move(task);
    // resetFinished comes only after clearAll has completed, and only if the controller still
    // exists.
    if (self) {
        emit resetFinished();
        emit actionFinished();
    }
}

void SettingsController::signOut(const QVariant& dialogResult)
{
    fireAndForget(_signOut(dialogResult), QStringLiteral("Settings"));
}

QCoro::Task<> SettingsController::_signOut(QVariant dialogResult)
{
    // Also refused while a sign-out is already running, so a second confirmation cannot log out
    // twice.
    if (!isExactlyTrue(dialogResult) || !m_auth || m_signingOut) {
        emit actionFinished();
        co_return;
    }
    QPointer<SettingsController> self(this);
    // Taken before any await: a guarded copy of the auth notifier and the session pointer as they
    // are attached now.
    QPointer<AuthNotifier> auth = m_auth;
    SessionControl* session = m_session;
    m_signingOut = true;
    emit signingOutChanged();
    // A running session is stopped first (sent, or queued when offline), so
    // nobody is left with an entry that runs on at the server.
    if (session && session->runningEntryId()) {
        try {
            auto stop = session->stopRunning();
            co_await std::move(stop);
        } catch (...) {
            log::warning(
                "Settings", QStringLiteral("Stopping the session before sign-out failed: ") + describeException(std::current_exception()));
        }
    }
    // Skipped when the auth notifier was destroyed during the stop.
    if (auth) {
        auto logout = auth->logout();
        co_await std::move(logout);
    }
    if (!self) {
        co_return;
    }
    m_signingOut = false;
    emit signingOutChanged();
    // Navigation and actionFinished come only after logout has completed.
    emit navigationRequested(QStringLiteral("/login"));
    emit actionFinished();
}

} // namespace rododav
