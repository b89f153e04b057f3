#include "core/platform/keep_awake/linux/gnome_keep_awake.h"

#include "core/platform/linux/dbus_call.h"
#include "core/util/log.h"

#include <QDBusObjectPath>
#include <QRandomGenerator>
#include <QVariantMap>

#include <stdexcept>

namespace rododav {

namespace {
    const QString kReason = QStringLiteral("A tracking session is running");
    const QString kSessionManager = QStringLiteral("org.gnome.SessionManager");
    const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
} // namespace

GnomeKeepAwake::GnomeKeepAwake(QDBusConnection bus, std::chrono::milliseconds timeout) : m_bus(std::move(bus)), m_timeout(timeout)
{
}

QCoro::Task<bool> GnomeKeepAwake::inhibitThroughSessionManager()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSessionManager, QStringLiteral("/org/gnome/SessionManager"), kSessionManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("talvo-rododav") << uint(0) << kReason << kSuspendFlag;
    const QDBusMessage answer = co_await callDBus(m_bus, call, m_timeout, &status());
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        m_lastError = answer.errorMessage();
        co_return false;
    }
    m_cookie = answer.arguments().front().toUInt();
    co_return true;
}

QCoro::Task<bool> GnomeKeepAwake::inhibitThroughPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    const QString token = QStringLiteral("talvo_awake_%1").arg(QRandomGenerator::global()->generate());
    call << QString() << kSuspendFlag << QVariantMap { { QStringLiteral("handle_token"), token }, { QStringLiteral("reason"), kReason } };
    const QDBusMessage answer = co_await callDBus(m_bus, call, m_timeout, &status());
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        m_lastError = answer.errorMessage();
        co_return false;
    }
    m_portalRequest = answer.arguments().front().value<QDBusObjectPath>().path();
    co_return !m_portalRequest.isEmpty();
}

QCoro::Task<> GnomeKeepAwake::preventSleep()
{
    if (m_cookie || !m_portalRequest.isEmpty()) {
        co_return;
    }
    // Each answer into a variable first: g++ 12 mishandles a co_await inside a condition.
    const bool bySessionManager = co_await inhibitThroughSessionManager();
    if (bySessionManager) {
        status().setWorking(QStringLiteral("GNOME session manager, suspend only"));
        co_return;
    }
    const bool byPortal = co_await inhibitThroughPortal();
    if (byPortal) {
        status().setWorking(QStringLiteral("desktop portal, suspend only"));
        co_return;
    }
    status().setNotAvailable(QStringLiteral("neither GNOME's session manager nor the desktop portal took the request"));
    throw std::runtime_error("no suspend inhibitor answered on D-Bus: " + m_lastError.toStdString());
}

QCoro::Task<> GnomeKeepAwake::allowSleep()
{
    if (m_cookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kSessionManager, QStringLiteral("/org/gnome/SessionManager"), kSessionManager, QStringLiteral("Uninhibit"));
        call << *m_cookie;
        m_cookie.reset(); // a refused cookie holds nothing any more
        const QDBusMessage answer = co_await callDBus(m_bus, call, m_timeout, &status());
        if (answer.type() == QDBusMessage::ErrorMessage) {
            log::warning(
                "PowerService", QStringLiteral("GNOME's session manager refused to end the inhibition: %1").arg(answer.errorMessage()));
        }
    }
    if (!m_portalRequest.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            kPortal, m_portalRequest, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        m_portalRequest.clear();
        const QDBusMessage answer = co_await callDBus(m_bus, close, m_timeout, &status());
        if (answer.type() == QDBusMessage::ErrorMessage) {
            log::warning("PowerService", QStringLiteral("The portal refused to end the inhibition: %1").arg(answer.errorMessage()));
        }
    }
}

} // namespace rododav
