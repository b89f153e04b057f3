// The live-events service against a scripted WebSocket server: the service's
// own rules, and the server faults the real socket.io server cannot produce.
#include "scripted_web_socket_server.h"
#include "token_fixture.h"

#include "core/container/container.h"
#include "core/services/socket/socket_service.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace rododav;
using namespace rododav::test;

namespace {
// Upper bound in ms for each QTRY wait; a wait ends as soon as its condition holds.
constexpr int kWait = 3000;

// Parses a JSON literal into an object; text that is not a JSON object yields an empty one.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

// Each test builds its own Fixture; members are destroyed in reverse order, so the service goes
// before the token source and the server it uses.
class TestSocketServiceFaults : public QObject {
    Q_OBJECT

    struct Fixture {
        ScriptedWebSocketServer server;
        TokenFixture tokens;
        std::unique_ptr<SocketService> service;
        QList<SocketEvent> events;
        int reconnects = 0;

        // The service dials the scripted server with 10 and 80 as the reconnection delays, and
        // with the given connect timeout; the default of 2000 ms is far above any scripted reply,
        // while connectionTimeOut passes 60 to make it expire.
        explicit Fixture(int connectTimeoutMs = 2000)
            : service(std::make_unique<SocketService>(tokens.source(), fastOptions(server.url(), 10, 80, connectTimeoutMs)))
        {
            // Every received event is kept in arrival order, so tests can compare the whole
            // sequence.
            QObject::connect(&service->events(), &SocketEventStream::received, [this](const SocketEvent& event) { events.append(event); });
            // Counts onReconnect calls, so a test can tell a first connection from a reconnection.
            service->onReconnect = [this] { ++reconnects; };
        }
    };

private slots:
    void stateNames()
    {
        QCOMPARE(toText(SocketState::disconnected), QStringLiteral("SocketState.disconnected"));
        QCOMPARE(toText(SocketState::connecting), QStringLiteral("SocketState.connecting"));
        QCOMPARE(toText(SocketState::connected), QStringLiteral("SocketState.connected"));
        QCOMPARE(toText(SocketState::error), QStringLiteral("SocketState.error"));
    }

    void theContainerDisposesOfTheService()
    {
        auto container = std::make_unique<Container>();
        // Reading the provider twice must give the same instance; destroying the container must
        // then close the event stream exactly once.
        SocketService& service = container->read(socketServiceProvider);
        QCOMPARE(&container->read(socketServiceProvider), &service);
        QCOMPARE(service.state(), SocketState::disconnected);
        QSignalSpy closed(&service.events(), &SocketEventStream::closed);
        container.reset();
        QCOMPARE(closed.size(), 1);
    }

    void joinsWithTheTokenAnswersPingsAndLogsNoFrame()
    {
        LogCapture log;
        Fixture f;
        f.tokens.state->token = QStringLiteral("secret-token-42");
        // Pings every 10 s, far beyond the test's span, so only the ping sent by hand below
        // reaches the client.
        f.server.actAsSocketIoServer(10000, 10000);

        test::await(f.service->connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);
        // The first frame is the socket.io join "40", carrying the token as its auth object.
        QCOMPARE(f.server.received().value(0), QStringLiteral("40{\"token\":\"secret-token-42\"}"));
        QVERIFY(log.contains(QStringLiteral("[SocketService] Connected")));
        QCOMPARE(f.reconnects, 0);

        // An Engine.IO ping "2" must be answered with a pong "3", which becomes the second frame
        // received.
        f.server.sendText(QStringLiteral("2"));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.received().size(), 2, kWait);
        QCOMPARE(f.server.received().at(1), QStringLiteral("3"));

        f.server.sendText(QStringLiteral("42[\"task:created\",{\"id\":\"t1\"}]"));
        QTRY_COMPARE_WITH_TIMEOUT(f.events.size(), 1, kWait);
        // Neither the token nor the event payload's id may appear in any log line.
        for (const QString& line : log.lines()) {
            QVERIFY2(!line.contains(QStringLiteral("secret-token-42")) && !line.contains(QStringLiteral("t1")), qPrintable(line));
        }
    }

    void withoutPingsTheLinkIsDeclaredDead()
    {
        LogCapture log;
        Fixture f;
        // The open packet promises pings every 30 ms with a 30 ms timeout, but none ever come, so
        // the client's wait for a ping runs out.
        f.server.actAsSocketIoServer(30, 30); // never pings
        test::await(f.service->connect());
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[SocketService] Disconnected: ping timeout")), kWait);
        // ... and comes back by itself, which counts as a reconnection.
        QTRY_VERIFY_WITH_TIMEOUT(f.server.connectionCount() >= 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(f.reconnects >= 1, kWait);
    }

    void connectionTimeOut_data()
    {
        QTest::addColumn<bool>("sendOpen");
        QTest::newRow("open never answered") << false;
        QTest::newRow("join never answered") << true;
    }

    void connectionTimeOut()
    {
        QFETCH(bool, sendOpen);
        LogCapture log;
        // A 60 ms connect timeout makes an unanswered open or join fail quickly.
        Fixture f(60);
        // Without sendOpen the server stays silent; with it the open packet goes out, but the join
        // gets no answer because onText stays unset.
        f.server.onConnection = [sendOpen](QWebSocket& socket) {
            if (sendOpen) {
                socket.sendTextMessage(ScriptedWebSocketServer::openPacket(10000, 10000));
            }
        };
        test::await(f.service->connect());
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[SocketService] Connection error: timeout")), kWait);
        QVERIFY(log.contains(QStringLiteral("[SocketService] Error: timeout")));
        QCOMPARE(f.service->state(), SocketState::error);
        QTRY_VERIFY_WITH_TIMEOUT(f.server.connectionCount() >= 2, kWait); // retried
        // Each retry reads the token again instead of reusing the first one.
        QVERIFY(f.tokens.state->reads >= 2); // with a fresh token read
    }

    void malformedAndUnknownFramesAreIgnored()
    {
        LogCapture log;
        Fixture f;
        f.server.actAsSocketIoServer(10000, 10000);
        test::await(f.service->connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);

        // Empty and unknown packets, truncated JSON, event bodies that are not arrays or have no
        // text name, an unknown socket.io type 7, a repeated connect, a late connect error, an
        // ack, another namespace, an unknown event, the reserved connect name, a bad open and
        // stray pong, upgrade and noop packets: none may surface as an event or end the link.
        const QStringList junk {
            QString(),
            QStringLiteral("9nonsense"),
            QStringLiteral("x"),
            QStringLiteral("4"),
            QStringLiteral("4garbage"),
            QStringLiteral("42[\"task:created\","),
            QStringLiteral("42{\"task:created\":1}"),
            QStringLiteral("42[7,{}]"),
            QStringLiteral("42[]"),
            QStringLiteral("47[\"task:created\",{}]"),
            QStringLiteral("40{\"sid\":\"again\"}"),
            QStringLiteral("44{\"message\":\"late\"}"),
            QStringLiteral("43[1]"),
            QStringLiteral("42/admin,[\"task:created\",{\"a\":1}]"),
            QStringLiteral("42[\"unknown:event\",{\"a\":1}]"),
            QStringLiteral("42[\"connect\",{}]"),
            QStringLiteral("0{\"sid\":1}"),
            QStringLiteral("3"),
            QStringLiteral("5"),
            QStringLiteral("6"),
            QString::fromUtf8("4\xe2\x82\xac"),
        };
        for (const QString& frame : junk) {
            f.server.sendText(frame);
        }
        // A binary frame with no binary packet awaiting attachments is stray and must be ignored
        // too.
        f.server.sendBinary(QByteArray("stray bytes"));
        f.server.sendText(QStringLiteral("42[\"task:assigned\",{\"id\":1}]"));

        // Only the final, well-formed event arrives, which shows the junk before it left the
        // parser able to read the next frame.
        QTRY_COMPARE_WITH_TIMEOUT(f.events.size(), 1, kWait);
        QCOMPARE(f.events.at(0), (SocketEvent { QStringLiteral("task:assigned"), object("{\"id\":1}") }));
        QCOMPARE(f.service->state(), SocketState::connected);
        QVERIFY(!log.containsPart(QStringLiteral("Disconnected")));
        // Still the first connection: no junk frame caused a reconnect.
        QCOMPARE(f.server.connectionCount(), 1);
    }

    void binaryPacketsAreConsumedWhole()
    {
        Fixture f;
        f.server.actAsSocketIoServer(10000, 10000);
        test::await(f.service->connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);

        // A binary event with its attachment.
        f.server.sendText(QStringLiteral("451-[\"task:updated\",{\"id\":3,\"file\":{\"_placeholder\":true,\"num\":0}}]"));
        f.server.sendBinary(QByteArray("\x00\xff", 2));
        // A binary acknowledgement with two attachments: read and dropped.
        f.server.sendText(QStringLiteral("462-7[{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]"));
        f.server.sendBinary(QByteArray("a"));
        f.server.sendBinary(QByteArray("b"));
        // A binary event broken off by a text packet: dropped, the text packet counts.
        f.server.sendText(QStringLiteral("452-[\"task:deleted\",{\"_placeholder\":true,\"num\":0}]"));
        f.server.sendBinary(QByteArray("only one"));
        f.server.sendText(QStringLiteral("4215[\"task:created\",{\"id\":4}]")); // with an ack id
        // This frame arrives when no packet is awaiting attachments, so it is ignored rather than
        // joined to the abandoned event.
        f.server.sendBinary(QByteArray("late second attachment"));
        f.server.sendText(QStringLiteral("42[\"project:updated\",{\"id\":5}]"));

        QTRY_COMPARE_WITH_TIMEOUT(f.events.size(), 3, kWait);
        QCOMPARE(f.events.at(0), (SocketEvent { QStringLiteral("task:updated"), object("{\"id\":3,\"file\":\"AP8=\"}") }));
        QCOMPARE(f.events.at(1), (SocketEvent { QStringLiteral("task:created"), object("{\"id\":4}") }));
        QCOMPARE(f.events.at(2), (SocketEvent { QStringLiteral("project:updated"), object("{\"id\":5}") }));
        // Never acknowledged: the client only listens.
        QCOMPARE(f.server.received().size(), 1);
    }

    void connectTwiceMakesOneSocket()
    {
        Fixture f;
        // A 20 ms token read keeps the first connect in the connecting state long enough for the
        // second call to overlap it.
        f.tokens.state->delay = std::chrono::milliseconds(20);
        f.server.actAsSocketIoServer(10000, 10000);
        auto first = f.service->connect();
        QCOMPARE(f.service->state(), SocketState::connecting);
        test::await(f.service->connect()); // returns at once
        test::await(std::move(first));
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);
        QCOMPARE(f.server.connectionCount(), 1);
        // A single token read shows that the second connect started no work of its own.
        QCOMPARE(f.tokens.state->reads, 1);
        test::await(f.service->connect()); // connected: nothing happens
        QCOMPARE(f.server.connectionCount(), 1);
    }

    void withoutATokenNothingConnects()
    {
        LogCapture log;
        Fixture f;
        // An empty token stops connect before any socket is made.
        f.tokens.state->token.clear();
        test::await(f.service->connect());
        QVERIFY(log.contains(QStringLiteral("[SocketService] No auth token, cannot connect")));
        QCOMPARE(f.service->state(), SocketState::disconnected);
        QVERIFY(!f.service->socket());
        // Waits briefly, to show that no delayed attempt reaches the server either.
        QTest::qWait(30);
        QCOMPARE(f.server.connectionCount(), 0);
    }

    void disconnectDuringTheTokenReadCancelsTheConnect()
    {
        Fixture f;
        f.tokens.state->delay = std::chrono::milliseconds(20);
        f.server.actAsSocketIoServer(10000, 10000);
        // The token read is still pending when disconnect runs on the next line.
        auto pending = f.service->connect();
        f.service->disconnect(); // e.g. the user signed out meanwhile
        test::await(std::move(pending));
        QCOMPARE(f.service->state(), SocketState::disconnected);
        QVERIFY(!f.service->socket());
        QTest::qWait(30);
        // The token read finished after the disconnect, yet no connection was opened.
        QCOMPARE(f.server.connectionCount(), 0);
    }

    void aThrowingReconnectHandlerIsLogged()
    {
        LogCapture log;
        Fixture f;
        // Replaces the counting handler; the throw must be caught and logged, and must not undo
        // the reconnection.
        f.service->onReconnect = [] { throw std::runtime_error("boom"); };
        f.server.actAsSocketIoServer(10000, 10000);
        test::await(f.service->connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);
        // Closing from the server side ends the transport, so the client reconnects and calls
        // onReconnect.
        f.server.current()->close();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[SocketService] Disconnected: transport close")), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(log.containsPart(QStringLiteral("[SocketService] onReconnect handler failed: ")), kWait);
        QVERIFY(log.containsPart(QStringLiteral("boom")));
        // The service stays connected despite the handler's failure.
        QCOMPARE(f.service->state(), SocketState::connected);
    }

    void refusedJoinsBackOffAndReadTheTokenEachTime()
    {
        LogCapture log;
        Fixture f;
        // Every join is refused with a socket.io connect error whose message reads invalid token.
        f.server.actAsSocketIoServer(10000, 10000, QStringLiteral("44{\"message\":\"invalid token\"}"));
        test::await(f.service->connect());
        // Four connections within the wait show that a refused join is retried rather than taken
        // as final.
        QTRY_VERIFY_WITH_TIMEOUT(f.server.connectionCount() >= 4, kWait);
        QVERIFY(log.contains(QStringLiteral("[SocketService] Connection error: invalid token")));
        QVERIFY(!log.containsPart(QStringLiteral("[SocketService] Error: "))); // a refusal is no manager error
        QCOMPARE(f.service->state(), SocketState::error);
        // The attempt count grows through the refusals (10, 20, 40 ms ...).
        QVERIFY(f.service->socket()->reconnectAttempts() >= 3);
        // Each attempt reads the token afresh, so a renewed token would be picked up.
        QVERIFY(f.tokens.state->reads >= 4);
    }

    void theServersDisconnectIsFinal()
    {
        LogCapture log;
        Fixture f;
        f.server.actAsSocketIoServer(10000, 10000);
        test::await(f.service->connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);
        // "41" is a socket.io disconnect sent by the server, which the client must take as final.
        f.server.sendText(QStringLiteral("41"));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[SocketService] Disconnected: io server disconnect")), kWait);
        QCOMPARE(f.service->state(), SocketState::disconnected);
        QTest::qWait(200); // several reconnection delays
        QCOMPARE(f.server.connectionCount(), 1);
        // No reconnection is scheduled after a server disconnect.
        QVERIFY(!f.service->socket()->isReconnecting());

        // A later connect starts afresh; its first connection is no reconnection.
        test::await(f.service->connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);
        QCOMPARE(f.server.connectionCount(), 2);
        QCOMPARE(f.reconnects, 0);
    }

    void afterDisposeNothingConnectsOrArrives()
    {
        Fixture f;
        f.server.actAsSocketIoServer(10000, 10000);
        test::await(f.service->connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.service->state(), SocketState::connected, kWait);
        QSignalSpy closed(&f.service->events(), &SocketEventStream::closed);
        // After dispose, both the frame sent below and a new connect must have no effect.
        f.service->dispose();
        QCOMPARE(closed.size(), 1);
        QVERIFY(f.service->events().isClosed());
        QVERIFY(!f.service->onReconnect);
        QCOMPARE(f.service->state(), SocketState::disconnected);
        // This frame must not reach the events list, since the stream is closed.
        f.server.sendText(QStringLiteral("42[\"task:created\",{}]"));
        test::await(f.service->connect());
        QTest::qWait(50);
        QCOMPARE(f.service->state(), SocketState::disconnected);
        // No second connection: a connect after dispose does nothing.
        QCOMPARE(f.server.connectionCount(), 1);
        QVERIFY(f.events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSocketServiceFaults)
#include "test_socket_service_faults.moc"
