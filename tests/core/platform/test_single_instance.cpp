// One instance per user session, over both ways a session offers: a name on
// the session bus (a bus of the test's own) and a local socket (a folder of
// the test's own). A later claimant runs on a thread of its own, as the
// later process would: its waits are blocking, and the first instance
// answers from this thread's event loop.
#include "support/private_session_bus.h"

#include "core/platform/single_instance/linux/dbus_single_instance.h"
#include "core/platform/single_instance/local_socket_instance.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace rododav;

namespace {
using Claim = SingleInstance::Claim;

Claim claimOnBus(const QString& address, const QString& name)
{
    Claim claim = Claim::first;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        DBusSingleInstance later(bus);
        claim = later.claim();
    }
    QDBusConnection::disconnectFromBus(name);
    return claim;
}

// Runs a later claimant on a thread of its own; the first instance answers
// on this thread's loop meanwhile.
template <class F> std::optional<Claim> inAnotherThread(F claimant)
{
    QFuture<Claim> future = QtConcurrent::run(claimant);
    QElapsedTimer waited;
    waited.start();
    while (!future.isFinished() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!future.isFinished()) {
        return std::nullopt;
    }
    return future.result();
}
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void aLaterLaunchOnTheSessionBusHandsOver()
    {
        test::PrivateSessionBus daemon;
        QVERIFY2(daemon.isRunning(), qPrintable(daemon.error()));
        const QString address = daemon.address();
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("first"));
            DBusSingleInstance first(bus);
            QSignalSpy activated(&first, &SingleInstance::activationRequested);
            QCOMPARE(first.claim(), std::optional(Claim::first));

            QCOMPARE(
                inAnotherThread([address] { return claimOnBus(address, QStringLiteral("second")); }), std::optional(Claim::handedOver));
            QTRY_COMPARE(activated.count(), 1);
            QCOMPARE(inAnotherThread([address] { return claimOnBus(address, QStringLiteral("third")); }), std::optional(Claim::handedOver));
            QTRY_COMPARE(activated.count(), 2);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("first"));
        // Once the first has gone, the next launch is the session's instance.
        QCOMPARE(inAnotherThread([address] { return claimOnBus(address, QStringLiteral("fourth")); }), std::optional(Claim::first));
    }

    void aLaterLaunchOverALocalSocketHandsOver()
    {
        QTemporaryDir folder;
        const QString name = folder.filePath(QStringLiteral("instance.socket"));
        LocalSocketInstance first(name);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        QCOMPARE(first.claim(), std::optional(Claim::first));
        // Only its owner may connect.
        QCOMPARE(QFile::permissions(name) & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());

        QCOMPARE(inAnotherThread([name] { return LocalSocketInstance(name).claim(); }), std::optional(Claim::handedOver));
        QTRY_COMPARE(activated.count(), 1);
    }

    void aSocketLeftByACrashedInstanceIsReplaced()
    {
        QTemporaryDir folder;
        const QString name = folder.filePath(QStringLiteral("instance.socket"));
        QFile left(name);
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        LocalSocketInstance first(name);
        QCOMPARE(first.claim(), std::optional(Claim::first));
        QCOMPARE(inAnotherThread([name] { return LocalSocketInstance(name).claim(); }), std::optional(Claim::handedOver));
    }

    void anInstanceThatDoesNotAnswerCountsAsNone()
    {
        QTemporaryDir folder;
        const QString name = folder.filePath(QStringLiteral("instance.socket"));
        QLocalServer mute; // accepts, never answers
        QVERIFY(mute.listen(name));
        QCOMPARE(inAnotherThread([name] { return LocalSocketInstance(name).claim(); }), std::optional(Claim::first));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
