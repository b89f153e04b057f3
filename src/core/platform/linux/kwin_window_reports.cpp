#include "core/platform/linux/kwin_window_reports.h"

#include "core/platform/facility/facility_status.h"
#include "core/platform/linux/dbus_call.h"
#include "core/util/log.h"
#include "core/util/next_signal.h"

#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace rododav {

namespace {
    const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
    const QString kScript = QStringLiteral("org.kde.kwin.Script");
    // What one report may carry: a window class and a title are short; a
    // longer text is cut, not taken whole.
    constexpr qsizetype kMaxText = 1024;
    constexpr qsizetype kMaxWindows = 4096;

    // The script as KWin runs it, for Plasma 5 (clientActivated, clientList)
    // and 6 (windowActivated, windowList). Every value goes out as a string:
    // how KWin turns other script values into D-Bus types differs between
    // versions. @SERVICE@, @PATH@ and @INTERFACE@ are filled in.
    const char* const kScriptTemplate = R"js(// Talvo Rododav: tells the app which window is active and which programs have windows.
(function () {
    var service = "@SERVICE@", path = "@PATH@", iface = "@INTERFACE@";
    var plasma6 = workspace.windowActivated !== undefined;
    function text(value) {
        if (value === undefined || value === null) return "";
        if (typeof value === "string") return value;
        if (value instanceof ArrayBuffer) return String.fromCharCode.apply(null, new Uint8Array(value));
        return String(value);
    }
    function windows() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
    function active() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
    function reportActive() {
        var w = active();
        if (!w) {
            callDBus(service, path, iface, "Activated", "", "", "0");
            return;
        }
        callDBus(service, path, iface, "Activated", text(w.resourceClass), text(w.caption), String(w.pid > 0 ? w.pid : 0));
    }
    function reportWindows() {
        var list = windows(), pids = [];
        for (var i = 0; i < list.length; ++i) {
            var w = list[i];
            if (w.normalWindow && w.pid > 0 && pids.indexOf(w.pid) < 0) pids.push(w.pid);
        }
        callDBus(service, path, iface, "Windows", pids.join(","));
    }
    var watched = null;
    function activated(w) {
        if (watched) watched.captionChanged.disconnect(reportActive);
        watched = w || null;
        if (watched) watched.captionChanged.connect(reportActive);
        reportActive();
    }
    (plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(activated);
    (plasma6 ? workspace.windowAdded : workspace.clientAdded).connect(reportWindows);
    (plasma6 ? workspace.windowRemoved : workspace.clientRemoved).connect(reportWindows);
    activated(active());
    reportWindows();
})();
)js";

    QString limited(const QString& text)
    {
        return text.size() > kMaxText ? text.left(kMaxText) : text;
    }

    // A process id as the script sends it: decimal digits, above 0.
    std::optional<qint64> parsePid(const QString& text)
    {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
        if (!digits.match(text).hasMatch()) {
            return std::nullopt;
        }
        return text.toLongLong();
    }
} // namespace

// The object KWin's script calls. Virtual, so that every call, whoever makes
// it and whatever it carries, reaches the sender check before anything is read.
class KWinWindowReports::Receiver : public QDBusVirtualObject {
public:
    explicit Receiver(KWinWindowReports& owner) : m_owner(owner) { }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        return m_owner.take(message, connection);
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\">"
                              "<method name=\"Activated\"><arg name=\"resourceClass\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"caption\" type=\"s\" direction=\"in\"/><arg name=\"pid\" type=\"s\" direction=\"in\"/></method>"
                              "<method name=\"Windows\"><arg name=\"pids\" type=\"s\" direction=\"in\"/></method>"
                              "</interface>")
            .arg(QLatin1String(kReceiverInterface));
    }

private:
    KWinWindowReports& m_owner;
};

KWinWindowReports::KWinWindowReports(QDBusConnection bus) : KWinWindowReports(std::move(bus), Options {})
{
}

KWinWindowReports::KWinWindowReports(QDBusConnection bus, Options options)
    : m_bus(std::move(bus)), m_options(std::move(options)), m_receiver(std::make_unique<Receiver>(*this))
{
    if (!m_bus.isConnected()) {
        return;
    }
    m_registered = m_bus.registerVirtualObject(QLatin1String(kReceiverPath), m_receiver.get());
    m_watcher = new QDBusServiceWatcher(QLatin1String(kKWinService), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& owner) { kwinOwnerChanged(owner); });
}

KWinWindowReports::~KWinWindowReports()
{
    unload();
    if (m_registered) {
        m_bus.unregisterObject(QLatin1String(kReceiverPath));
    }
}

QString KWinWindowReports::scriptText(const QString& service)
{
    QString text = QString::fromUtf8(kScriptTemplate);
    text.replace(QStringLiteral("@SERVICE@"), service);
    text.replace(QStringLiteral("@PATH@"), QLatin1String(kReceiverPath));
    text.replace(QStringLiteral("@INTERFACE@"), QLatin1String(kReceiverInterface));
    return text;
}

void KWinWindowReports::kwinOwnerChanged(const QString& owner)
{
    if (owner == m_kwinOwner) {
        return;
    }
    m_kwinOwner = owner;
    // The script went with the KWin that ran it; what it said is stale.
    m_active.reset();
    m_pids.reset();
    m_loadedScript = false;
    if (m_state == State::Running || m_state == State::Failed) {
        m_state = State::Stopped;
    }
}

void KWinWindowReports::fail(const QString& reason, const QString& hint)
{
    m_state = State::Failed;
    m_reason = reason;
    m_hint = hint;
    m_failedAt.start();
}

QCoro::Task<bool> KWinWindowReports::ensureRunning(FacilityStatus* status, QString workingAs)
{
    const QPointer<FacilityStatus> alive(status);
    if (m_state == State::Failed && m_failedAt.hasExpired(m_options.retryAfter.count())) {
        m_state = State::Stopped;
    }
    if (m_state == State::Stopped) {
        co_await load();
    } else if (m_state == State::Loading) {
        co_await settledFor(status);
    }
    if (!alive) {
        throw AwaitAbandoned();
    }
    if (m_state == State::Running) {
        status->setWorking(workingAs);
        co_return true;
    }
    status->setNotAvailable(m_reason, m_hint);
    co_return false;
}

QCoro::Task<std::tuple<>> KWinWindowReports::settledFor(const QObject* owner)
{
    // Not a coroutine: g++ 12 cannot keep the braced list in a coroutine's frame.
    return nextSignal(this, &KWinWindowReports::settled, { owner });
}

QCoro::Task<> KWinWindowReports::load()
{
    m_state = State::Loading;
    const QPointer<KWinWindowReports> self(this);
    struct Settle {
        QPointer<KWinWindowReports> self;
        ~Settle()
        {
            if (self) {
                if (self->m_state == State::Loading) {
                    self->fail(QStringLiteral("the window script could not be loaded into KWin"));
                }
                emit self->settled();
            }
        }
    } settle { self };

    if (!m_bus.isConnected()) {
        fail(QStringLiteral("there is no session bus to reach KWin"));
        co_return;
    }
    if (!m_registered) {
        fail(QStringLiteral("the app could not offer KWin's script its object on the session bus"));
        co_return;
    }
    const QDBusMessage ownerCall
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"))
        << QLatin1String(kKWinService);
    const QDBusMessage owner = co_await callDBus(m_bus, ownerCall, m_options.timeout, this);
    if (owner.type() != QDBusMessage::ReplyMessage || owner.arguments().isEmpty()) {
        fail(QStringLiteral("KWin is not on the session bus"));
        co_return;
    }
    m_kwinOwner = owner.arguments().front().toString();

    const QString path = co_await writeScript();
    if (path.isEmpty()) {
        co_return; // writeScript said why
    }
    const auto scripting = [](const QString& method) {
        return QDBusMessage::createMethodCall(QLatin1String(kKWinService), QStringLiteral("/Scripting"), kScripting, method);
    };
    // A script of an earlier run that ended without unloading it holds the
    // name, and KWin loads no second script under one name.
    QDBusMessage stale = scripting(QStringLiteral("unloadScript")) << QLatin1String(kPluginName);
    const QDBusMessage unloaded = co_await callDBus(m_bus, stale, m_options.timeout, this);
    if (unloaded.type() == QDBusMessage::ErrorMessage) {
        if (isNoOwnerError(unloaded)) {
            fail(QStringLiteral("KWin is not on the session bus"));
        } else {
            fail(QStringLiteral("KWin does not take scripts over D-Bus (%1)").arg(unloaded.errorMessage()));
        }
        co_return;
    }
    QDBusMessage loadCall = scripting(QStringLiteral("loadScript")) << path << QLatin1String(kPluginName);
    const QDBusMessage loaded = co_await callDBus(m_bus, loadCall, m_options.timeout, this);
    const int id = loaded.type() == QDBusMessage::ReplyMessage ? loaded.arguments().value(0, -1).toInt() : -1;
    if (id < 0) {
        fail(loaded.type() == QDBusMessage::ErrorMessage
                ? QStringLiteral("KWin did not load the app's window script (%1)").arg(loaded.errorMessage())
                : QStringLiteral("KWin did not load the app's window script"));
        co_return;
    }
    m_loadedScript = true;
    // Plasma 6 puts the script's object under /Scripting, Plasma 5 at the root.
    QDBusMessage answer;
    for (const QString& scriptPath : { QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id) }) {
        const QDBusMessage run = QDBusMessage::createMethodCall(QLatin1String(kKWinService), scriptPath, kScript, QStringLiteral("run"));
        answer = co_await callDBus(m_bus, run, m_options.timeout, this);
        if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
            && answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            break;
        }
    }
    if (answer.type() != QDBusMessage::ReplyMessage) {
        fail(QStringLiteral("KWin did not run the app's window script (%1)").arg(answer.errorMessage()));
        co_return;
    }
    m_state = State::Running;
    log::info("ActivityService", QStringLiteral("KWin runs the window script %1").arg(id));
}

QCoro::Task<QString> KWinWindowReports::writeScript()
{
    const QString folder
        = m_options.scriptFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : m_options.scriptFolder;
    if (folder.isEmpty()) {
        fail(QStringLiteral("there is no private runtime folder to give KWin the window script from"));
        co_return QString();
    }
    // One file per connection: a second app on the bus writes its own.
    QString name = m_bus.baseService();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    const QString path = QDir(folder).filePath(QStringLiteral("talvo-rododav-kwin%1.js").arg(name));
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(scriptText(m_bus.baseService()).toUtf8()) >= 0 && file.commit();
    if (!written) {
        fail(QStringLiteral("the window script for KWin could not be written (%1)").arg(file.errorString()));
        co_return QString();
    }
    m_scriptPath = path;
    co_return path;
}

void KWinWindowReports::unload()
{
    if (m_loadedScript && m_bus.isConnected()) {
        // Not awaited: this runs as the backend goes, often as the app quits.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(kKWinService), QStringLiteral("/Scripting"), kScripting, QStringLiteral("unloadScript"));
        call << QLatin1String(kPluginName);
        m_bus.send(call);
        m_loadedScript = false;
    }
    if (!m_scriptPath.isEmpty()) {
        QFile::remove(m_scriptPath);
        m_scriptPath.clear();
    }
}

bool KWinWindowReports::take(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    const QString sender = message.service();
    if (m_kwinOwner.isEmpty() || sender != m_kwinOwner) {
        if (!m_refusedSenders.contains(sender)) {
            m_refusedSenders.insert(sender);
            log::warning("ActivityService", QStringLiteral("Ignored a window report from %1, which is not KWin").arg(sender));
        }
        connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("only KWin reports windows here")));
        return true;
    }
    if (!message.interface().isEmpty() && message.interface() != QLatin1String(kReceiverInterface)) {
        return false;
    }
    const QVariantList args = message.arguments();
    const auto isText = [&args](int i) { return args.at(i).metaType() == QMetaType::fromType<QString>(); };
    if (message.member() == QLatin1String("Activated") && args.size() == 3 && isText(0) && isText(1) && isText(2)) {
        const std::optional<qint64> pid = parsePid(args.at(2).toString());
        if (!pid) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("the process id is no number")));
            return true;
        }
        m_active = ActiveWindow { limited(args.at(0).toString()), limited(args.at(1).toString()), *pid };
    } else if (message.member() == QLatin1String("Windows") && args.size() == 1 && isText(0)) {
        QList<qint64> pids;
        const QStringList parts = args.at(0).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            const std::optional<qint64> pid = parsePid(part);
            if (!pid || *pid == 0 || pids.size() >= kMaxWindows) {
                connection.send(
                    message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("the process ids are no list of numbers")));
                return true;
            }
            if (!pids.contains(*pid)) {
                pids.append(*pid);
            }
        }
        m_pids = pids;
    } else {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such report")));
        return true;
    }
    connection.send(message.createReply());
    emit reported();
    return true;
}

} // namespace rododav
