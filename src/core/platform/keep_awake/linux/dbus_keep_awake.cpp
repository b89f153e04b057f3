#include "core/platform/keep_awake/linux/dbus_keep_awake.h"

#include "core/util/log.h"

#include <QCoroDBusPendingCall>
#include <QCoroDBusPendingReply>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <stdexcept>

namespace rododav {

namespace {

    const QString kReason = QStringLiteral("A tracking session is running");
    const QString kAppName = QStringLiteral("Talvo Rododav");

} // namespace

DBusKeepAwake::DBusKeepAwake() : DBusKeepAwake(QDBusConnection::sessionBus(), QDBusConnection::systemBus())
{
}

DBusKeepAwake::DBusKeepAwake(QDBusConnection sessionBus, QDBusConnection systemBus)
    : m_sessionBus(std::move(sessionBus)), m_systemBus(std::move(systemBus))
{
}

void DBusKeepAwake::sayAbsentOnce(bool& said, const QString& what, const QString& error)
{
    if (!said) {
        said = true;
        log::warning("PowerService", QStringLiteral("No %1: %2").arg(what, error));
    }
}

QCoro::Task<bool> DBusKeepAwake::inhibitScreenSaver()
{
    if (m_cookie) {
        co_return true;
    }
    if (!m_sessionBus.isConnected()) {
        sayAbsentOnce(m_saidNoScreenSaver, QStringLiteral("session bus"), QStringLiteral("not connected"));
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << kAppName << kReason;
    const std::weak_ptr<int> alive = m_lifetime;
    QDBusPendingReply<quint32> reply = m_sessionBus.asyncCall(call, 5000);
    co_await reply;
    if (alive.expired()) {
        co_return false;
    }
    if (reply.isError()) {
        sayAbsentOnce(m_saidNoScreenSaver, QStringLiteral("screen-saver inhibitor on the session bus"), reply.error().message());
        co_return false;
    }
    m_cookie = reply.value();
    co_return true;
}

QCoro::Task<bool> DBusKeepAwake::inhibitSleep()
{
    if (m_sleepLock.isValid()) {
        co_return true;
    }
    if (!m_systemBus.isConnected()) {
        sayAbsentOnce(m_saidNoLogin, QStringLiteral("system bus"), QStringLiteral("not connected"));
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << kAppName << kReason << QStringLiteral("block");
    const std::weak_ptr<int> alive = m_lifetime;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = m_systemBus.asyncCall(call, 5000);
    co_await reply;
    if (alive.expired()) {
        co_return false;
    }
    if (reply.isError()) {
        sayAbsentOnce(m_saidNoLogin, QStringLiteral("login-manager inhibitor on the system bus"), reply.error().message());
        co_return false;
    }
    m_sleepLock = reply.value();
    co_return true;
}

QCoro::Task<> DBusKeepAwake::preventSleep()
{
    const std::weak_ptr<int> alive = m_lifetime;
    const bool display = co_await inhibitScreenSaver();
    if (alive.expired()) {
        co_return;
    }
    const bool machine = co_await inhibitSleep();
    if (alive.expired()) {
        co_return;
    }
    if (!display && !machine) {
        status().setNotAvailable(QStringLiteral("neither the screen saver nor the login manager took the request"));
        throw std::runtime_error("no inhibitor service answered on D-Bus");
    }
    if (display && machine) {
        status().setWorking(QStringLiteral("screen saver and login manager"));
    } else {
        status().setWorking(display ? QStringLiteral("screen saver") : QStringLiteral("login manager"));
    }
}

QCoro::Task<> DBusKeepAwake::allowSleep()
{
    const std::weak_ptr<int> alive = m_lifetime;
    // The machine's lock goes first and whatever the screen saver answers: a
    // refused UnInhibit must not keep the machine awake after the session.
    m_sleepLock = QDBusUnixFileDescriptor(); // closing the descriptor releases the login manager's lock
    if (!m_cookie) {
        co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
    call << *m_cookie;
    QDBusPendingReply<> reply = m_sessionBus.asyncCall(call, 5000);
    co_await reply;
    if (alive.expired()) {
        co_return; // the connection and the cookie went with the backend
    }
    // A refused cookie (the screen saver restarted and forgot it) holds
    // nothing any more; keeping it would make the next session believe the
    // display is inhibited without asking again.
    m_cookie.reset();
    if (reply.isError()) {
        log::warning("PowerService", QStringLiteral("The screen saver refused to end the inhibition: %1").arg(reply.error().message()));
    }
}

} // namespace rododav
