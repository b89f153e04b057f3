// The live-events service against the real socket.io server (Node, pinned in
// tests/peer), with a short ping interval and short reconnection delays.
#include "socket_io_peer.h"
#include "token_fixture.h"

#include "core/container/container.h"
#include "core/network/token_storage.h"
#include "core/services/socket/socket_service.h"
#include "core/storage/memory_secret_store.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <stdexcept>

using namespace rododav;
using namespace rododav::test;

namespace {
// Longer than the faults suite's wait, since each step also goes through a node process.
constexpr int kWait = 5000;

// Parses a JSON literal into an object; text that is not a JSON object yields an empty one.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Deletes objects queued with deleteLater and handles any pending events, so the child counts
// below see no socket or timer that is merely awaiting deletion.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
} // namespace

class TestSocketServicePeer : public QObject {
    Q_OBJECT

    // One server for the suite (a node start costs half a second), reset
    // before each test; tests that need other server settings start their own.
    std::unique_ptr<SocketIoPeer> m_shared;

    // Either borrows the shared peer after resetting it, or owns a peer started with its own
    // options; members are destroyed in reverse order, so the service goes first and an owned peer
    // last.
    struct Fixture {
        std::unique_ptr<SocketIoPeer> own;
        SocketIoPeer& peer;
        TokenFixture tokens;
        std::unique_ptr<SocketService> service;
        QList<SocketEvent> events;
        int reconnects = 0;

        // Reconnection delays default to 10 and 80 ms; some tests pass tighter or wider bounds.
        Fixture(SocketIoPeer& shared, qint64 minDelayMs = 10, qint64 maxDelayMs = 80) : peer(shared)
        {
            peer.command(QStringLiteral("reset"));
            init(minDelayMs, maxDelayMs);
        }

        // own is declared before peer, so it already exists when peer is bound to it.
        explicit Fixture(SocketIoPeer::Options peerOptions) : own(std::make_unique<SocketIoPeer>(peerOptions)), peer(*own)
        {
            const QString failure = peer.start();
            if (!failure.isEmpty()) {
                // qFatal aborts the whole run, since a test that needs its own server cannot go on
                // without it.
                qFatal("socket.io peer: %s", qPrintable(failure));
            }
            init(10, 80);
        }

        void init(qint64 minDelayMs, qint64 maxDelayMs)
        {
            service = std::make_unique<SocketService>(tokens.source(), fastOptions(peer.url(), minDelayMs, maxDelayMs));
            QObject::connect(&service->events(), &SocketEventStream::received, [this](const SocketEvent& event) { events.append(event); });
            service->onReconnect = [this] { ++reconnects; };
        }

        bool connectNow()
        {
            test::await(service->connect());
            // Returns false if the service is not connected within kWait; callers check the result
            // with QVERIFY.
            return waitUntil([&] { return service->state() == SocketState::connected; }, kWait);
        }
    };

private slots:
    void initTestCase()
    {
        // Started once for the suite; if it fails, initTestCase fails, and QtTest then skips every
        // test.
        m_shared = std::make_unique<SocketIoPeer>();
        const QString failure = m_shared->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanupTestCase() { m_shared.reset(); }

    void connectsWithTheStoredToken()
    {
        LogCapture log;
        Fixture f(*m_shared);
        QVERIFY(f.connectNow());
        const QJsonObject stats = f.peer.command(QStringLiteral("stats"));
        QCOMPARE(stats.value(QLatin1String("accepted")).toInt(), 1);
        // The stats list the tokens the server saw on joins; here there is only the fixture's
        // default one.
        QCOMPARE(stats.value(QLatin1String("tokens")).toArray(), QJsonArray { QStringLiteral("test-token") });
        QCOMPARE(stats.value(QLatin1String("sockets")).toInt(), 1);
        QVERIFY(log.contains(QStringLiteral("[SocketService] Connected")));
        QCOMPARE(f.reconnects, 0);
    }

    void theSharedServiceReadsTheStoredAccessToken()
    {
        LogCapture log;
        m_shared->command(QStringLiteral("reset"));
        // The global TokenStorage gets an in-memory store, so the saved tokens stay within the
        // process.
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
        test::await(TokenStorage::instance().saveTokens(QStringLiteral("test-token"), QStringLiteral("refresh")));
        // The container's service is expected to dial the endpoint named here; the variable is
        // unset at the end, so later tests do not inherit it.
        qputenv("RODODAV_SOCKET_ENDPOINT", QStringLiteral("http://127.0.0.1:%1").arg(m_shared->port()).toUtf8());

        Container container;
        SocketService& service = container.read(socketServiceProvider);
        test::await(service.connect());
        QVERIFY(waitUntil([&] { return service.state() == SocketState::connected; }, kWait));
        QCOMPARE(m_shared->command(QStringLiteral("stats")).value(QLatin1String("tokens")).toArray(),
            QJsonArray { QStringLiteral("test-token") });

        // After a disconnect and with the tokens cleared, a new connect finds no token and stays
        // disconnected.
        service.disconnect();
        test::await(TokenStorage::instance().clearTokens());
        test::await(service.connect());
        QCOMPARE(service.state(), SocketState::disconnected);
        QVERIFY(log.contains(QStringLiteral("[SocketService] No auth token, cannot connect")));
        qunsetenv("RODODAV_SOCKET_ENDPOINT");
    }

    void eventsOfEveryNameArrive()
    {
        LogCapture log;
        Fixture f(*m_shared);
        QVERIFY(f.connectNow());
        QList<SocketEvent> expected;
        int n = 0;
        // Emits each name the service listens for, with a numbered nested payload, so a single
        // comparison checks name, content and order.
        for (const QString& name : SocketService::eventNames()) {
            const QString payload = QStringLiteral("{\"n\":%1,\"name\":\"%2\",\"nested\":{\"list\":[1,\"two\",null]}}").arg(++n).arg(name);
            f.peer.command(QStringLiteral("emit ") + name + QLatin1Char(' ') + payload);
            expected.append(SocketEvent { name, QJsonDocument::fromJson(payload.toUtf8()).object() });
        }
        // An event outside eventNames must be dropped without any mention in the log.
        f.peer.command(QStringLiteral("emit project:archived {\"n\":0}")); // not one of ours
        // An event sent with an ack request is still delivered with its payload unchanged.
        f.peer.command(QStringLiteral("emit-ack task:assigned {\"ack\":true}"));
        expected.append(SocketEvent { QStringLiteral("task:assigned"), object("{\"ack\":true}") });

        QTRY_COMPARE_WITH_TIMEOUT(f.events.size(), expected.size(), kWait);
        QCOMPARE(f.events, expected);
        QVERIFY(log.contains(QStringLiteral("[SocketService] Event: org:member:removed")));
        QVERIFY(!log.containsPart(QStringLiteral("project:archived")));
    }

    // A field the app reads, of the wrong type: the event is dropped with one
    // line naming the field (never its value), and the events after it arrive.
    // A handler that throws is logged; the next handler and the connection go on.
    void malformedEventsAreDroppedAndAFailingHandlerStopsNothing()
    {
        LogCapture log;
        Fixture f(*m_shared);
        QObject context;
        QList<SocketEvent> afterTheFailing;
        // Both handlers are tied to context; the first throws on every event it gets.
        f.service->events().subscribe(&context, [](const SocketEvent&) { throw std::runtime_error("handler broke"); });
        f.service->events().subscribe(&context, [&](const SocketEvent& event) { afterTheFailing.append(event); });
        QVERIFY(f.connectNow());
        // Each payload has one field of the wrong type; 987654 and high are values that must never
        // appear in the log.
        const QStringList malformed {
            QStringLiteral("timeEntry:stopped {\"entryId\":987654}"),
            QStringLiteral("timeEntry:started {\"timeEntry\":[\"e1\"]}"),
            QStringLiteral("timeEntry:deleted {\"timeEntry\":{\"_id\":987654}}"),
            QStringLiteral("task:created {\"projectId\":987654}"),
            QStringLiteral("screenshot:settings {\"quality\":\"high\"}"),
            QStringLiteral("screenshot:settings {\"enabled\":\"yes\"}"),
        };
        for (const QString& event : malformed) {
            f.peer.command(QStringLiteral("emit ") + event);
        }
        const QList<SocketEvent> valid {
            { QStringLiteral("timeEntry:stopped"), object("{\"entryId\":\"e1\"}") },
            { QStringLiteral("task:created"), object("{\"projectId\":\"p1\"}") },
            { QStringLiteral("screenshot:settings"), object("{\"quality\":80.5,\"enabled\":true}") },
        };
        for (const SocketEvent& event : valid) {
            f.peer.command(
                QStringLiteral("emit ") + event.event + QLatin1Char(' ') + QJsonDocument(event.data).toJson(QJsonDocument::Compact));
        }
        // The malformed events were emitted first on the same connection, so once the valid ones
        // have arrived, none of the dropped ones can still be in flight.
        QTRY_COMPARE_WITH_TIMEOUT(f.events.size(), valid.size(), kWait);
        QCOMPARE(f.events, valid);
        // The second handler gets every event, even though the first one threw on each of them.
        QCOMPARE(afterTheFailing, valid);
        for (const QString& line : { QStringLiteral("[SocketService] Dropped timeEntry:stopped: entryId is not text"),
                 QStringLiteral("[SocketService] Dropped timeEntry:started: timeEntry is not an object"),
                 QStringLiteral("[SocketService] Dropped timeEntry:deleted: timeEntry._id is not text"),
                 QStringLiteral("[SocketService] Dropped task:created: projectId is not text"),
                 QStringLiteral("[SocketService] Dropped screenshot:settings: quality is not a number"),
                 QStringLiteral("[SocketService] Dropped screenshot:settings: enabled is not true or false") }) {
            QVERIFY2(log.count(line) == 1, qPrintable(line));
        }
        // The failing handler is logged once per event; this checks the line for task:created.
        QCOMPARE(log.count(QStringLiteral("[SocketService] A handler of task:created failed: handler broke")), 1);
        QVERIFY(!log.containsPart(QStringLiteral("987654")));
        QVERIFY(!log.containsPart(QStringLiteral("high")));
        QCOMPARE(f.service->state(), SocketState::connected);
    }

    void nonObjectPayloadsArriveAsEmptyMaps_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("list") << "[1,2,3]";
        QTest::newRow("text") << "\"deleted\"";
        QTest::newRow("number") << "42";
        QTest::newRow("null") << "null";
        // An emit with no payload at all also arrives, as an empty object.
        QTest::newRow("none") << "";
    }

    void nonObjectPayloadsArriveAsEmptyMaps()
    {
        QFETCH(QString, payload);
        Fixture f(*m_shared);
        QVERIFY(f.connectNow());
        f.peer.command(QStringLiteral("emit project:deleted ") + payload);
        QTRY_COMPARE_WITH_TIMEOUT(f.events.size(), 1, kWait);
        // Any payload that is not a JSON object becomes an empty QJsonObject instead of dropping
        // the event.
        QCOMPARE(f.events.at(0), (SocketEvent { QStringLiteral("project:deleted"), QJsonObject() }));
    }

    void binaryEventsArriveWhole()
    {
        Fixture f(*m_shared);
        QVERIFY(f.connectNow());
        // The server's binary event carries a file whose bytes arrive as base64 text in the
        // payload.
        f.peer.command(QStringLiteral("emit-binary verification:required"));
        // A plain event sent right after shows that the attachment was consumed whole and the next
        // packet parsed normally.
        f.peer.command(QStringLiteral("emit task:deleted {\"after\":true}"));
        QTRY_COMPARE_WITH_TIMEOUT(f.events.size(), 2, kWait);
        QCOMPARE(f.events.at(0),
            (SocketEvent { QStringLiteral("verification:required"), object("{\"name\":\"photo\",\"bytes\":\"AAEC/f7/\"}") }));
        QCOMPARE(f.events.at(1), (SocketEvent { QStringLiteral("task:deleted"), object("{\"after\":true}") }));
    }

    void pingsAreAnsweredForSeveralIntervals()
    {
        LogCapture log;
        // The server drops a client whose pong is 400 ms late; the client one
        // that sends no ping for 450 ms.
        Fixture f(SocketIoPeer::Options { 50, 400, QStringLiteral("test-token") });
        QVERIFY(f.connectNow());
        QTest::qWait(600); // a dozen ping intervals
        QCOMPARE(f.service->state(), SocketState::connected);
        QVERIFY(!log.containsPart(QStringLiteral("Disconnected")));
        const QJsonObject stats = f.peer.command(QStringLiteral("stats"));
        QCOMPARE(stats.value(QLatin1String("connections")).toInt(), 1);
        // No disconnect reason was recorded, so the server never dropped the client.
        QCOMPARE(stats.value(QLatin1String("disconnectReasons")).toArray().size(), 0);
        // 600 ms at 50 ms per ping gives about twelve pings; requiring only six pongs leaves slack
        // for timing.
        QVERIFY2(
            stats.value(QLatin1String("pongs")).toInt() >= 6, qPrintable(QString::number(stats.value(QLatin1String("pongs")).toInt())));
    }

    void aRefusedTokenIsRetriedWithBackOffAndTheNewTokenIsUsed()
    {
        LogCapture log;
        // Reconnection delays run from 10 up to 160 ms for this test.
        Fixture f(*m_shared, 10, 160);
        f.tokens.state->token = QStringLiteral("expired-token");
        test::await(f.service->connect());
        // Each stats query is itself a command to the server, polled until four joins have been
        // refused.
        QTRY_VERIFY_WITH_TIMEOUT(f.peer.command(QStringLiteral("stats")).value(QLatin1String("refused")).toInt() >= 4, kWait);
        QVERIFY(log.contains(QStringLiteral("[SocketService] Connection error: invalid token")));
        QCOMPARE(f.service->state(), SocketState::error);
        QVERIFY(f.service->socket()->reconnectAttempts() >= 3); // the delays keep growing

        // The HTTP client renews the token; the next attempt reads and presents it.
        f.tokens.state->token = QStringLiteral("test-token");
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);
        // The success after the refusals counts as exactly one reconnection.
        QCOMPARE(f.reconnects, 1);
        const QJsonArray tokens = f.peer.command(QStringLiteral("stats")).value(QLatin1String("tokens")).toArray();
        // The token list records every presented token in order: the expired one first, the
        // renewed one last.
        QCOMPARE(tokens.first(), QJsonValue(QStringLiteral("expired-token")));
        QCOMPARE(tokens.last(), QJsonValue(QStringLiteral("test-token")));
    }

    void aRestartedServerIsReconnectedOnce()
    {
        LogCapture log;
        Fixture f(*m_shared);
        QVERIFY(f.connectNow());
        // stop takes the socket.io server down, while the node process keeps answering commands.
        f.peer.command(QStringLiteral("stop"));
        QTRY_VERIFY_WITH_TIMEOUT(log.containsPart(QStringLiteral("[SocketService] Disconnected: transport close")), kWait);
        // Attempts against the stopped server fail and back off.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.count(QStringLiteral("[SocketService] Connection error: websocket error: Connection refused")) >= 2, kWait);
        // A refused TCP connection is also logged as a manager error, unlike a refused join.
        QVERIFY(log.contains(QStringLiteral("[SocketService] Error: websocket error: Connection refused")));
        QCOMPARE(f.service->state(), SocketState::error);
        QCOMPARE(f.reconnects, 0);

        f.peer.command(QStringLiteral("start"));
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);
        // Exactly one reconnection, and still only one after another 100 ms.
        QCOMPARE(f.reconnects, 1);
        QTest::qWait(100);
        QCOMPARE(f.reconnects, 1);
        // Only one live socket on the server, so no duplicate connection was left open.
        QCOMPARE(f.peer.command(QStringLiteral("stats")).value(QLatin1String("sockets")).toInt(), 1);
    }

    void theServersDisconnectIsNotReconnected()
    {
        LogCapture log;
        Fixture f(*m_shared);
        QVERIFY(f.connectNow());
        // The server ends the session itself; the client must not retry.
        f.peer.command(QStringLiteral("disconnect"));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[SocketService] Disconnected: io server disconnect")), kWait);
        QCOMPARE(f.service->state(), SocketState::disconnected);
        QTest::qWait(300); // many reconnection delays
        const QJsonObject stats = f.peer.command(QStringLiteral("stats"));
        // A single join attempt over 300 ms shows that no retry took place.
        QCOMPARE(stats.value(QLatin1String("authAttempts")).toInt(), 1);
        QCOMPARE(stats.value(QLatin1String("sockets")).toInt(), 0);
        QCOMPARE(f.reconnects, 0);
    }

    void twoHundredReconnectCyclesLeaveNothingBehind()
    {
        // Delays of 1 to 5 ms keep two hundred cycles short.
        Fixture f(*m_shared, 1, 5);
        QVERIFY(f.connectNow());
        // The timer baseline is counted after pending deletions, so it holds only live timers.
        flushDeletions();
        const auto timersAtStart = f.service->findChildren<QTimer*>().size();

        for (int cycle = 1; cycle <= 200; ++cycle) {
            // drop cuts the transport; each cycle waits until reconnects equals the cycle number
            // and the service is connected again.
            f.peer.command(QStringLiteral("drop"));
            QVERIFY2(waitUntil([&] { return f.reconnects == cycle && f.service->state() == SocketState::connected; }, kWait),
                qPrintable(QStringLiteral("cycle %1").arg(cycle)));
        }

        flushDeletions();
        // One socket after two hundred reconnections, and as many timers as at the start, show
        // that each cycle freed what it made.
        QCOMPARE(f.service->findChildren<QWebSocket*>().size(), 1);
        QCOMPARE(f.service->findChildren<QTimer*>().size(), timersAtStart);
        const QJsonObject stats = f.peer.command(QStringLiteral("stats"));
        // 201 connections are the first one plus one per cycle; only one client and one socket
        // remain open.
        QCOMPARE(stats.value(QLatin1String("connections")).toInt(), 201);
        QCOMPARE(stats.value(QLatin1String("clients")).toInt(), 1);
        QCOMPARE(stats.value(QLatin1String("sockets")).toInt(), 1);

        f.service->disconnect();
        flushDeletions();
        // After disconnect and flushed deletions, no socket child is left, and the server soon
        // reports no client.
        QCOMPARE(f.service->findChildren<QWebSocket*>().size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.peer.command(QStringLiteral("stats")).value(QLatin1String("clients")).toInt(), 0, kWait);
    }
};

QTEST_GUILESS_MAIN(TestSocketServicePeer)
#include "test_socket_service_peer.moc"
