/*
 * Checks the label/value rows that DeviceInfoService::collect() gathers from a fake system-info
 * object and a public-IP lookup over HTTP. Each test points RODODAV_IP_ECHO_URL at a TCP peer on
 * the loopback address that it controls, so answers, failures, silence and slow dribbles can be
 * staged. cleanup() clears that variable after every test. Rows are read through valueOf(), whose
 * "<absent>" marker tells a missing row apart from one reading "Unavailable". The last data-driven
 * test covers SystemInfo::cpuFamily on its own.
 */
#include "core/config/endpoints.h"
#include "core/services/device/device_info_service.h"
#include "support/await.h"
#include "support/fakes/fake_system_info.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace rododav;

namespace {
// A one-answer HTTP peer on 127.0.0.1: replies with `response` (raw), or
// holds the connection open without a word when it is empty.
class EchoPeer : public QObject {
public:
    explicit EchoPeer(QByteArray response) : m_response(std::move(response))
    {
        // Port 0 is implied, so the OS picks a free port, which url() reports.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // Request bytes from all connections collect in one buffer. The reply is sent only
            // once a blank line ends the headers, and the peer then closes its side.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_request += socket->readAll();
                if (m_request.contains("\r\n\r\n") && !m_response.isEmpty()) {
                    socket->write(m_response);
                    socket->disconnectFromHost();
                }
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ip").arg(m_server.serverPort()); }
    // The first line of the first request; tests compare it to see the path and query the service
    // used.
    QByteArray requestLine() const { return m_request.left(m_request.indexOf("\r\n")); }

private:
    QTcpServer m_server;
    QByteArray m_response;
    QByteArray m_request;
};

// Builds a raw HTTP/1.1 reply whose Content-Length matches the body. For example, httpAnswer(500,
// "oops") sends status 500, reason "X" and Content-Length 4. Connection: close lets the client
// treat the closed socket as the end.
QByteArray httpAnswer(int status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Returns the value of the first row with this label, or "<absent>" when no row has it. This lets
// tests tell an omitted row from one that reads "Unavailable".
QString valueOf(const DeviceInfoService::Rows& rows, const QString& label)
{
    for (const auto& [name, value] : rows) {
        if (name == label) {
            return value;
        }
    }
    return QStringLiteral("<absent>");
}

QStringList labels(const DeviceInfoService::Rows& rows)
{
    QStringList result;
    for (const auto& row : rows) {
        result.append(row.first);
    }
    return result;
}

// In the dribble test below, the first value acts as the bound on the whole request and the second
// as the per-gap limit.
const DeviceInfoService::Timeouts kShort { std::chrono::milliseconds(2000), std::chrono::milliseconds(300) };
} // namespace

class TestDeviceInfo : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function, so a later test never reaches a peer that has already been
    // destroyed.
    void cleanup() { qunsetenv("RODODAV_IP_ECHO_URL"); }

    void rowsInOrder()
    {
        EchoPeer peer(httpAnswer(200, " 203.0.113.7 \n"));
        qputenv("RODODAV_IP_ECHO_URL", peer.url().toUtf8());
        test::FakeSystemInfo system;
        system.environment
            = { { QStringLiteral("USER"), QStringLiteral("ana") }, { QStringLiteral("USERNAME"), QStringLiteral("ANA-WIN") } };
        // 150 MiB + 512 KiB = 157,810,688 bytes, which is 150.5 MiB; the row shows it rounded as
        // "151 MB".
        system.residentMemory = qint64(150) * 1024 * 1024 + 512 * 1024; // 150.5 MiB
        system.interfaces
            = QList<NetworkInterfaceInfo> { { QStringLiteral("wlan0"), { QStringLiteral("10.0.0.5"), QStringLiteral("fd00::5") } },
                  { QStringLiteral("eth1"), { QStringLiteral("192.168.9.9") } } };
        DeviceInfoService service(system, kShort);
        const auto rows = test::await(service.collect());
        QCOMPARE(labels(rows),
            QStringList({ "Hostname", "Platform", "OS Version", "CPU Cores", "CPU Arch", "Locale", "Username", "Timezone", "App Version",
                "Local IP", "Network", "Public IP", "App Memory", "Qt Version" }));
        // "test-host", 4 cores, x64 and Europe/Berlin are values the fake supplies unless a test
        // changes them.
        QCOMPARE(valueOf(rows, "Hostname"), QStringLiteral("test-host"));
        QCOMPARE(valueOf(rows, "Platform"), platformLabel());
        QCOMPARE(valueOf(rows, "CPU Cores"), QStringLiteral("4"));
        QCOMPARE(valueOf(rows, "CPU Arch"), QStringLiteral("x64"));
        QCOMPARE(valueOf(rows, "Username"), QStringLiteral("ANA-WIN"));
        QCOMPARE(valueOf(rows, "Timezone"), QStringLiteral("Europe/Berlin"));
        QCOMPARE(valueOf(rows, "App Version"), QStringLiteral("2.1.11"));
        // Local IP and Network come from the first listed interface and its first address. The
        // second interface does not appear.
        QCOMPARE(valueOf(rows, "Local IP"), QStringLiteral("10.0.0.5"));
        QCOMPARE(valueOf(rows, "Network"), QStringLiteral("wlan0"));
        QCOMPARE(valueOf(rows, "Public IP"), QStringLiteral("203.0.113.7"));
        QCOMPARE(valueOf(rows, "App Memory"), QStringLiteral("151 MB"));
        QCOMPARE(valueOf(rows, "Qt Version"), QString::fromLatin1(qVersion()));
        // The service adds format=text to the configured /ip URL.
        QCOMPARE(peer.requestLine(), QByteArray("GET /ip?format=text HTTP/1.1"));
    }

    void fallbacks_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: the peer never answers
        QTest::addColumn<bool>("listInterfacesFails");
        QTest::addColumn<bool>("noInterfaces");
        QTest::addColumn<QString>("localIp");
        QTest::addColumn<QString>("network");

        QTest::newRow("echo never answers") << QByteArray() << false << false << "192.168.1.20"
                                            << "eth0";
        QTest::newRow("echo fails") << httpAnswer(500, "oops") << false << false << "192.168.1.20"
                                    << "eth0";
        QTest::newRow("no interface") << httpAnswer(503, "") << false << true << "<absent>"
                                      << "<absent>";
        QTest::newRow("listing fails") << httpAnswer(404, "") << true << false << "Unavailable"
                                       << "<absent>";
    }

    void fallbacks()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, listInterfacesFails);
        QFETCH(bool, noInterfaces);
        QFETCH(QString, localIp);
        QFETCH(QString, network);
        EchoPeer peer(answer);
        qputenv("RODODAV_IP_ECHO_URL", peer.url().toUtf8());
        test::FakeSystemInfo system;
        // An empty environment gives "Unknown" here, with a capital U, unlike the identity's
        // "unknown".
        system.environment.clear();
        system.residentMemory.reset();
        if (listInterfacesFails) {
            system.interfaces.reset();
        } else if (noInterfaces) {
            system.interfaces = QList<NetworkInterfaceInfo> {};
        }
        DeviceInfoService service(system, kShort);
        const auto rows = test::await(service.collect());
        QCOMPARE(valueOf(rows, "Public IP"), QStringLiteral("Unavailable"));
        QCOMPARE(valueOf(rows, "Local IP"), localIp);
        QCOMPARE(valueOf(rows, "Network"), network);
        QCOMPARE(valueOf(rows, "App Memory"), QStringLiteral("Unavailable"));
        QCOMPARE(valueOf(rows, "Username"), QStringLiteral("Unknown"));
    }

    // An echo server that dribbles its answer, a byte every 250 ms, never
    // leaves a gap long enough for a per-gap limit: the bound on the whole
    // request ends it, and none of the dribbled text is shown.
    void dribblingEchoIsCutOffByTheWholeBound()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray answer = httpAnswer(200, "203.0.113.77");
        QList<QTcpSocket*> sockets;
        QTimer dribble;
        qsizetype sent = 0;
        // Each connection's socket is kept so the timer can feed it. The server is the parent of
        // these sockets, so they go away with it.
        connect(&server, &QTcpServer::newConnection, this, [&] { sockets.append(server.nextPendingConnection()); });
        connect(&dribble, &QTimer::timeout, this, [&] {
            for (QTcpSocket* socket : sockets) {
                if (sent < answer.size() && socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write(answer.mid(sent, 1));
                }
            }
            // The shared count moves on only once a connection exists, so it measures how many
            // bytes any client has been sent.
            sent += sockets.isEmpty() ? 0 : 1;
        });
        dribble.start(250);
        qputenv("RODODAV_IP_ECHO_URL", QStringLiteral("http://127.0.0.1:%1/ip").arg(server.serverPort()).toUtf8());
        test::FakeSystemInfo system;
        DeviceInfoService service(system, { std::chrono::milliseconds(2000), std::chrono::milliseconds(600) });
        QElapsedTimer clock;
        clock.start();
        const auto rows = test::await(service.collect());
        QCOMPARE(valueOf(rows, "Public IP"), QStringLiteral("Unavailable"));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed()))); // the whole answer would take 20 s
        // The reply was cut off before its last byte, so the Public IP row could not have come
        // from a partial body.
        QVERIFY(sent < answer.size());
    }

    // The service going (its page closed) with the echo request in flight
    // ends the collection at once with what it has.
    void theServiceGoingEndsTheCollection()
    {
        EchoPeer silent({});
        qputenv("RODODAV_IP_ECHO_URL", silent.url().toUtf8());
        test::FakeSystemInfo system;
        // Both timeouts are far longer than the test, so only the service's destruction can end
        // the collection.
        auto service = std::make_unique<DeviceInfoService>(
            system, DeviceInfoService::Timeouts { std::chrono::milliseconds(5000), std::chrono::milliseconds(10000) });
        std::optional<DeviceInfoService::Rows> rows;
        // The coroutine starts at once, runs collect() up to its first suspension, and stores the
        // rows when collect() finishes.
        [](QCoro::Task<DeviceInfoService::Rows> collecting, std::optional<DeviceInfoService::Rows>* into) -> QCoro::Task<> {
            into->emplace(co_await std::move(collecting));
        }(service->collect(), &rows);
        // Waits until the peer has seen the request, so the collection is suspended on the echo
        // lookup when the service goes.
        QTRY_VERIFY(!silent.requestLine().isEmpty());
        // Destroying the service finishes the collection within this call: rows is set right
        // after, with no waiting, and the Public IP row is left out rather than marked
        // "Unavailable".
        service.reset();
        QVERIFY(rows.has_value());
        QCOMPARE(valueOf(*rows, "Hostname"), QStringLiteral("test-host"));
        QCOMPARE(valueOf(*rows, "Public IP"), QStringLiteral("<absent>"));
    }

    void nothingListening()
    {
        quint16 port = 0;
        {
            // The probe takes a free port and gives it back at the end of the scope, so nothing is
            // listening there and the connection is refused.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        qputenv("RODODAV_IP_ECHO_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
        test::FakeSystemInfo system;
        DeviceInfoService service(system, kShort);
        QCOMPARE(valueOf(test::await(service.collect()), "Public IP"), QStringLiteral("Unavailable"));
    }

    void unreadableHostFails()
    {
        test::FakeSystemInfo system;
        // Unlike DeviceIdentityService, which falls back to "unknown-host", collect() fails
        // outright when the hostname cannot be read.
        system.host.reset();
        DeviceInfoService service(system, kShort);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(service.collect()));
    }

    // Matching ignores case and checks arm64 or aarch64 before x64, so an emulating arm64 host
    // still counts as arm64. Plain arm is matched after those, x86_64 is mapped before the x86
    // check, ia32 counts as x86, and anything else is "unknown".
    void cpuFamily_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("family");
        QTest::newRow("arm64 before x64") << "windows_arm64 (x64 emulation)"
                                          << "arm64";
        QTest::newRow("aarch64") << "arm64-little_endian-lp64"
                                 << "arm64";
        QTest::newRow("AARCH64 upper case") << "AARCH64"
                                            << "arm64";
        QTest::newRow("arm") << "arm-little_endian-ilp32-eabi-hardfloat"
                             << "arm";
        QTest::newRow("x86_64") << "x86_64-little_endian-lp64"
                                << "x64";
        QTest::newRow("x64") << "windows_x64"
                             << "x64";
        QTest::newRow("ia32") << "windows_ia32"
                              << "x86";
        QTest::newRow("i386 as x86") << "x86-little_endian-ilp32"
                                     << "x86";
        QTest::newRow("other") << "riscv64-little_endian-lp64"
                               << "unknown";
    }

    void cpuFamily()
    {
        QFETCH(QString, description);
        QFETCH(QString, family);
        QCOMPARE(SystemInfo::cpuFamily(description), family);
    }
};

QTEST_GUILESS_MAIN(TestDeviceInfo)
#include "test_device_info.moc"
