#pragma once

#include "core/container/container_controller.h"
#include "core/signin/auth_provider.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace rododav {

class ScreenshotService;

class AuthNotifier;
class Container;
class DialogOpener;
class SessionControl;
class SettingsNotifier;
struct AppSettingsChanges;
class SystemInfo;

// The logic of the settings page: who is signed in, each control's write to
// the settings store, the device information, reset and sign-out. The page
// shows the store's settings directly (the `Settings` singleton). Its two
// questions open on the window's dialog host.
//
// QML sets `container` (the AppContainer singleton); tests use the second
// constructor.
class SettingsController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
    Q_PROPERTY(QString email READ email NOTIFY profileChanged)
    Q_PROPERTY(QString organizationName READ organizationName NOTIFY profileChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY profileChanged)
    Q_PROPERTY(QVariantList deviceInfo READ deviceInfo NOTIFY deviceInfoChanged)
    Q_PROPERTY(bool hasDeviceInfo READ hasDeviceInfo NOTIFY deviceInfoChanged)
    Q_PROPERTY(bool deviceInfoLoading READ deviceInfoLoading NOTIFY deviceInfoChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString serverHost READ serverHost CONSTANT)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY signingOutChanged)
    // The capture interval the organisation's settings set (it wins over the
    // person's own): 0 and "" while they set none.
    Q_PROPERTY(double organizationCaptureMinutes READ organizationCaptureMinutes NOTIFY organizationSettingsChanged)
    Q_PROPERTY(QString organizationCaptureText READ organizationCaptureText NOTIFY organizationSettingsChanged)

public:
    explicit SettingsController(QObject* parent = nullptr);
    SettingsController(SettingsNotifier& settings, AuthNotifier* auth, SessionControl& session, const SystemInfo& system,
        DialogOpener& dialogs, QObject* parent = nullptr);
    ~SettingsController() override;

    QString displayName() const;
    QString email() const;
    QString organizationName() const;
    QString initials() const { return _initials(displayName(), m_auth != nullptr); }
    QVariantList deviceInfo() const;
    bool hasDeviceInfo() const { return m_hasDeviceInfo; }
    bool deviceInfoLoading() const { return m_loading; }
    static QString version();
    static QString serverHost(); // the API base address without scheme and "/api"
    bool isSigningOut() const { return m_signingOut; }
    // Follows the organisation's screenshot settings as they arrive.
    void followScreenshotSettings(ScreenshotService* service);
    double organizationCaptureMinutes() const;
    QString organizationCaptureText() const;

    // Each step of a slider: the goals keep the slider's real value, every
    // minute or count is rounded half away from zero.
    Q_INVOKABLE void setDailyGoalHours(double hours);
    Q_INVOKABLE void setWeeklyTargetHours(double hours);
    Q_INVOKABLE void setIdleTimeoutMinutes(double minutes);
    Q_INVOKABLE void setScreenshotIntervalMinutes(double minutes);
    Q_INVOKABLE void setPomodoroWorkMinutes(double minutes);
    Q_INVOKABLE void setPomodoroShortBreakMinutes(double minutes);
    Q_INVOKABLE void setPomodoroLongBreakMinutes(double minutes);
    Q_INVOKABLE void setPomodorosBeforeLongBreak(double count);
    Q_INVOKABLE void setBreakReminderIntervalMinutes(double minutes);
    Q_INVOKABLE void setAppUsageEnabled(bool on);
    Q_INVOKABLE void setUrlTrackingEnabled(bool on);
    Q_INVOKABLE void setBreakReminderEnabled(bool on);
    // "pause", "stop" or "ask"; an empty choice is ignored.
    Q_INVOKABLE void setIdleAction(const QString& action);

    Q_INVOKABLE void loadDeviceInfo();
    QCoro::Task<> _loadDeviceInfo();

    // "Reset Defaults" and "Sign Out": the question, then the action when
    // confirmed.
    Q_INVOKABLE void askReset();
    Q_INVOKABLE void askSignOut();
    QCoro::Task<> _askReset();
    QCoro::Task<> _askSignOut();

    // The dialogs' answers: only exactly true goes on.
    Q_INVOKABLE void resetDefaults(const QVariant& dialogResult);
    QCoro::Task<> _resetDefaults(QVariant dialogResult);
    Q_INVOKABLE void signOut(const QVariant& dialogResult);
    QCoro::Task<> _signOut(QVariant dialogResult);

    static QString _initials(const QString& name, bool signedIn);

signals:
    void profileChanged();
    void deviceInfoChanged();
    void signingOutChanged();
    void organizationSettingsChanged();
    // After a confirmed reset, once the store holds the defaults.
    void resetFinished();
    // After sign-out: the page goes to this route ("/login").
    void navigationRequested(const QString& path);
    void actionFinished();

private:
    void attach(Container* container) override;
    void write(const AppSettingsChanges& changes);

    QPointer<ScreenshotService> m_screenshots;
    void attach(SettingsNotifier& settings, AuthNotifier* auth, SessionControl& session, const SystemInfo& system, DialogOpener& dialogs);

    SettingsNotifier* m_settings = nullptr;
    QPointer<AuthNotifier> m_auth;
    SessionControl* m_session = nullptr;
    const SystemInfo* m_system = nullptr;
    QPointer<DialogOpener> m_dialogs;
    QList<QPair<QString, QString>> m_deviceInfo;
    bool m_hasDeviceInfo = false;
    bool m_loading = false;
    bool m_signingOut = false;
};

} // namespace rododav
