#pragma once

#include <QString>
#include <QTemporaryDir>

namespace rododav::test {

// A session bus of this test's own (a dbus-daemon child) for the lifetime of
// this object, holding only the services a test puts on it: nothing is
// started by activation, so a settings portal, a secret service or a tray
// host installed on the machine never answers in a test's place. Services a
// test registers (a settings portal, a tray host, the app's instance name)
// meet no other suite's. Connect with
// QDBusConnection::connectToBus(address(), name), or hand address() to a child
// process as DBUS_SESSION_BUS_ADDRESS.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return m_pid > 0 && !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    const QString& error() const { return m_error; }

private:
    QTemporaryDir m_folder; // the configuration and the socket, this user's only
    qint64 m_pid = -1;
    QString m_address;
    QString m_error;
};

} // namespace rododav::test
