#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <tuple>

class QDBusServiceWatcher;

namespace rododav {

class FacilityStatus;

// The windows of a KDE Plasma session as KWin sees them. KWin tells apps
// nothing of other windows, but runs scripts it is given over D-Bus: this
// loads a small one (org.kde.kwin.Scripting) that calls the app back on the
// session bus whenever the active window, its caption or the set of windows
// changes. Reports are taken only from the connection that owns
// org.kde.KWin: anyone on the bus could call the object, and a false report
// would be false evidence. The script is written for this connection alone
// into the runtime folder (the user's own, 0700) and unloaded when this goes;
// a script left by a run that crashed is unloaded at the next start.
class KWinWindowReports : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kKWinService = "org.kde.KWin";
    static constexpr const char* kReceiverPath = "/org/talvorododav/KWinWindows";
    static constexpr const char* kReceiverInterface = "org.talvorododav.KWinWindows";
    static constexpr const char* kPluginName = "talvo-rododav-windows";

    struct ActiveWindow {
        QString resourceClass;
        QString caption;
        qint64 pid = 0; // 0: KWin does not know it
        friend bool operator==(const ActiveWindow&, const ActiveWindow&) = default;
    };

    struct Options {
        std::chrono::milliseconds timeout { 3000 }; // each call to KWin
        QString scriptFolder; // empty: the runtime folder
        // A load that failed is tried again at a reading this long after
        // (KWin may have been busy, or its scripting switched off for a while).
        std::chrono::milliseconds retryAfter { 60000 };
    };

    explicit KWinWindowReports(QDBusConnection bus = QDBusConnection::sessionBus());
    KWinWindowReports(QDBusConnection bus, Options options);
    ~KWinWindowReports() override;
    KWinWindowReports(const KWinWindowReports&) = delete;
    KWinWindowReports& operator=(const KWinWindowReports&) = delete;

    // Loads and runs the script unless it runs already (again after KWin
    // restarted, or a while after a load failed). Sets `status` to working as `workingAs`, or to not
    // available with the reason; true while the script runs.
    QCoro::Task<bool> ensureRunning(FacilityStatus* status, QString workingAs);

    // The last reports; none before the script's first.
    const std::optional<ActiveWindow>& activeWindow() const { return m_active; }
    const std::optional<QList<qint64>>& windowProcessIds() const { return m_pids; }

    // The script for the connection named `service` (a unique name such as ":1.42").
    static QString scriptText(const QString& service);

signals:
    void reported();
    // A load ended (well or not): callers that waited for it go on.
    void settled();

private:
    class Receiver;
    enum class State { Stopped, Loading, Running, Failed };

    QCoro::Task<> load();
    QCoro::Task<std::tuple<>> settledFor(const QObject* owner);
    QCoro::Task<QString> writeScript();
    void fail(const QString& reason, const QString& hint = {});
    void unload();
    // The receiver's verdict on one call; true when it was answered.
    bool take(const QDBusMessage& message, const QDBusConnection& connection);
    void kwinOwnerChanged(const QString& owner);

    QDBusConnection m_bus;
    Options m_options;
    std::unique_ptr<Receiver> m_receiver;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_registered = false;
    State m_state = State::Stopped;
    QString m_reason;
    QString m_hint;
    QElapsedTimer m_failedAt;
    QString m_kwinOwner;
    QString m_scriptPath;
    bool m_loadedScript = false;
    std::optional<ActiveWindow> m_active;
    std::optional<QList<qint64>> m_pids;
    QSet<QString> m_refusedSenders;
};

} // namespace rododav
