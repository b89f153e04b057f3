#include "core/platform/tray/linux/freedesktop_tray_host.h"

#include "core/platform/linux/x11_display.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <X11/Xlib.h>

namespace rododav {

namespace {
    const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
    const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
} // namespace

FreedesktopTrayHost::FreedesktopTrayHost(QDBusConnection bus, std::chrono::milliseconds xembedInterval, QObject* parent)
    : TrayHost(parent), m_bus(std::move(bus))
{
    if (m_bus.isConnected()) {
        m_watcher = new QDBusServiceWatcher(kWatcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &FreedesktopTrayHost::readStatusNotifierHost);
        for (const char* signal : { "StatusNotifierHostRegistered", "StatusNotifierHostUnregistered" }) {
            m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, QLatin1String(signal), this, SLOT(readStatusNotifierHost()));
        }
        readStatusNotifierHost();
    }
    m_xembedTray = xembedTrayPresent();
    m_xembedPoll.setInterval(xembedInterval);
    connect(&m_xembedPoll, &QTimer::timeout, this, [this] {
        m_xembedTray = xembedTrayPresent();
        update();
    });
    m_xembedPoll.start();
    update();
}

bool FreedesktopTrayHost::xembedTrayPresent()
{
    Display* display = X11Display::get("TrayService");
    if (!display) {
        return false;
    }
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

void FreedesktopTrayHost::readStatusNotifierHost()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    const quint64 generation = ++m_readGeneration;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (generation != m_readGeneration) {
            return; // a newer read is under way
        }
        QDBusPendingReply<QDBusVariant> reply = *finished;
        m_statusNotifierHost = !reply.isError() && reply.value().variant().toBool();
        update();
    });
}

void FreedesktopTrayHost::update()
{
    setAvailable(m_statusNotifierHost || m_xembedTray);
}

} // namespace rododav
