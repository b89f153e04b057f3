// Replay speed of the sync service against plain clients, in one run against
// one local server that answers at once:
//   - N queued commands replayed by the service, beside a plain keep-alive
//     loop (a bare QNetworkAccessManager, one request after the other) that
//     sends the same requests;
//   - M queued 250 KB screenshots replayed by the service, beside the same
//     plain loop sending the same multipart bodies as one buffer each, and a
//     bare QNetworkAccessManager uploading the body from a device
//     (QHttpMultiPart) for reference;
//   - both also beside a plain HTTP/1.1 client on one socket that writes each
//     request in one piece (no QNetworkAccessManager), the floor of the
//     machine.
// Prints operations per second, both ratios, peak memory and the longest
// stall of the event loop. The allocator keeps what is freed (see main).
//   build/bench/sync/bench_sync [operations] [screenshots]
#include "core/database/app_database.h"
#include "core/network/http_client.h"
#include "core/network/multipart_form.h"
#include "core/services/sync/sync_service.h"
#include "support/await.h"
#include "support/scripted_http_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>

using namespace rododav;
using namespace rododav::test;

namespace {

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Ticks every millisecond and keeps the longest gap between two ticks.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 gap = m_clock.nsecsElapsed();
            m_clock.restart();
            m_longest = std::max(m_longest, gap);
            if (gap > 17'000'000) {
                ++m_over16;
            }
        });
    }
    void start()
    {
        m_longest = 0;
        m_over16 = 0;
        m_clock.start();
        m_timer.start(1);
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return std::max<qint64>(0, m_longest - 1'000'000) / 1e6; } // minus the tick itself
    int stallsOver16Ms() const { return m_over16; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_over16 = 0;
};

// A plain HTTP/1.1 keep-alive client over one socket: each request goes
// out in one write (header and body together), the answer is read up to
// its Content-Length, then the next request follows.
class PlainSocketClient {
public:
    explicit PlainSocketClient(quint16 port) : m_port(port) { }

    QCoro::Task<int> post(QByteArray target, QByteArray headers, QByteArray body)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            m_socket.connectToHost(QHostAddress::LocalHost, m_port);
            co_await qCoro(m_socket).waitForConnected(5000);
        }
        QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n" + headers
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
        m_socket.write(request);
        QByteArray answer;
        qsizetype headerEnd = -1;
        qsizetype length = 0;
        for (;;) {
            if (headerEnd < 0) {
                headerEnd = answer.indexOf("\r\n\r\n");
                if (headerEnd >= 0) {
                    const qsizetype at = answer.toLower().indexOf("content-length:");
                    length = at >= 0 ? answer.mid(at + 15, answer.indexOf("\r\n", at) - at - 15).trimmed().toLongLong() : 0;
                }
            }
            if (headerEnd >= 0 && answer.size() >= headerEnd + 4 + length) {
                break;
            }
            if (!m_socket.bytesAvailable()) {
                co_await qCoro(m_socket).waitForReadyRead(30000);
            }
            answer += m_socket.readAll();
        }
        co_return answer.mid(9, 3).toInt();
    }

private:
    quint16 m_port;
    QTcpSocket m_socket;
};

// Sends `count` requests one after the other with a plain socket client
// and gives the seconds taken. Every answer must be 2xx.
using PlainPost = std::function<QCoro::Task<int>(PlainSocketClient&, int index)>;
double plainSocketLoop(quint16 port, int count, const PlainPost& send)
{
    PlainSocketClient client(port);
    auto one = [&](int i) -> QCoro::Task<> {
        auto sent = send(client, i);
        const int status = co_await std::move(sent);
        if (status < 200 || status > 299) {
            std::fprintf(stderr, "plain request %d answered %d\n", i, status);
            std::exit(1);
        }
    };
    QCoro::waitFor(one(0)); // opens the connection; not timed
    QElapsedTimer elapsed;
    elapsed.start();
    auto loop = [&]() -> QCoro::Task<> {
        for (int i = 0; i < count; ++i) {
            co_await one(i);
        }
    };
    QCoro::waitFor(loop());
    return elapsed.nsecsElapsed() / 1e9;
}

// One request of a plain loop: the reply it gets from a bare manager.
using PlainSend = std::function<QNetworkReply*(QNetworkAccessManager&, int index)>;

// Sends `count` requests one after the other over a bare manager (its
// connections are kept alive between requests) and gives the seconds taken.
// Every answer must be 2xx.
double plainLoop(int count, const PlainSend& send)
{
    QNetworkAccessManager manager;
    auto loop = [&]() -> QCoro::Task<> {
        for (int i = 0; i < count; ++i) {
            QNetworkReply* reply = send(manager, i);
            if (!reply->isFinished()) {
                co_await qCoro(reply, &QNetworkReply::finished);
            }
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->readAll();
            reply->deleteLater();
            if (status < 200 || status > 299) {
                std::fprintf(stderr, "plain request %d answered %d\n", i, status);
                std::exit(1);
            }
        }
    };
    // The first request opens the connection; it is not timed.
    {
        auto warmUp = [&]() -> QCoro::Task<> {
            QNetworkReply* reply = send(manager, 0);
            if (!reply->isFinished()) {
                co_await qCoro(reply, &QNetworkReply::finished);
            }
            reply->deleteLater();
        };
        QCoro::waitFor(warmUp());
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::waitFor(loop());
    return elapsed.nsecsElapsed() / 1e9;
}

// Passes until the queues are empty; gives the seconds taken and the passes.
std::pair<double, int> drain(SyncService& service)
{
    QElapsedTimer elapsed;
    elapsed.start();
    int passes = 0;
    while (await(service.getPendingCount()) > 0) {
        await(service.syncAll());
        ++passes;
    }
    return { elapsed.nsecsElapsed() / 1e9, passes };
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    // Client and server share this process, and each request passes a few
    // 250 KB buffers through the allocator. With glibc's defaults the heap
    // gives them back to the system after each request and faults them in
    // afresh on the next one, or not, depending on where a small block
    // happens to land: the same run measured the socket client at 300 or at
    // 7,000 uploads/s. Keeping freed memory makes every figure measure the
    // code, the same way for the service and the plain clients.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    QCoreApplication app(argc, argv);
    const int operations = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int screenshots = argc > 2 ? QByteArray(argv[2]).toInt() : 200;
    // The machine is shared: each figure is the median of this many runs,
    // the service's and the plain clients' taking turns.
    const int rounds = argc > 3 ? QByteArray(argv[3]).toInt() : 3;
    constexpr qsizetype kScreenshotBytes = 250 * 1024;

    QTemporaryDir dir;
    ScriptedHttpServer server;
    server.on("GET", "/health", ScriptedResponse::empty(200));
    // The server counts what it answers and keeps no log: a log of 250 KB
    // bodies would make every phase a test of the allocator.
    int commandPosts = 0;
    int screenshotPosts = 0;
    // A command's answer is the entry, as the replay expects it.
    const ScriptedResponse entryAnswer = ScriptedResponse::envelope(
        QJsonObject { { "_id", "e" }, { "startTime", "2023-11-14T22:13:20.000Z" }, { "status", "completed" } });
    server.on("POST", "/api/time-entries/*", [&](const RecordedRequest&) {
        ++commandPosts;
        return entryAnswer;
    });
    server.on("POST", "/api/screenshots", [&](const RecordedRequest&) {
        ++screenshotPosts;
        return ScriptedResponse::json(QJsonObject {});
    });
    QObject::connect(&server, &ScriptedHttpServer::requestReceived, &server, [&server] { server.clearLog(); });
    auto database = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("rododav.sqlite")));
    HttpClientOptions options;
    options.baseUrl = server.url(QStringLiteral("/api"));
    options.connectTimeout = std::chrono::seconds(10);
    options.sendTimeout = std::chrono::seconds(30);
    options.receiveTimeout = std::chrono::seconds(30);
    HttpClient client(options);
    SyncService service(database, client, server.url(QStringLiteral("/health")));
    // Signed in, as in the app: rows are stamped with their owner, and a pass
    // lists only that owner's rows.
    service.setOwnerSource([] { return std::optional<RowOwner>(RowOwner { QStringLiteral("user-1"), QStringLiteral("org-1") }); });
    StallMeter stalls;

    const QByteArray image = randomBytes(kScreenshotBytes, 26);
    const QDateTime capturedAt = QDateTime::currentDateTime();
    ScreenshotUpload sample;
    sample.imageBytes = image;
    sample.filename = QStringLiteral("screenshot_0.jpg");
    sample.timestamp = Instant::fromDateTime(capturedAt);
    sample.timeEntryId = QStringLiteral("entry0");
    sample.activeWindow = QStringLiteral("Editor");
    const MultipartForm form
        = queuedScreenshotForm(image, sample.filename, capturedAt, QStringLiteral("ss_1_0"), sample.timeEntryId, sample.queuedMetadata());
    const QUrl shotUrl(server.url(QStringLiteral("/api/screenshots")));

    QList<double> queueSeconds, replaySeconds, plainSeconds, socketSeconds;
    QList<double> shotSeconds, plainShotSeconds, socketShotSeconds, deviceShotSeconds;
    double queueStall = 0;
    double replayStall = 0;
    double shotStall = 0;
    int replayStalls = 0;
    int passes = 0;
    int shotPasses = 0;
    int commandsServed = 0;
    int shotsServed = 0;
    for (int round = 0; round < rounds; ++round) {
        // Commands: queued, then replayed by the service.
        stalls.start();
        QElapsedTimer elapsed;
        elapsed.start();
        auto queueAll = [&]() -> QCoro::Task<> {
            for (int i = 0; i < operations; ++i) {
                auto queueing = service.queueCommand(EntryCommand::stop(QStringLiteral("entry%1").arg(i)));
                co_await std::move(queueing);
            }
        };
        await(queueAll());
        queueSeconds.append(elapsed.nsecsElapsed() / 1e9);
        queueStall = std::max(queueStall, stalls.longestMs());

        stalls.start();
        const int commandsBefore = commandPosts;
        const auto [seconds, replayPasses] = drain(service);
        replaySeconds.append(seconds);
        passes = replayPasses;
        replayStall = std::max(replayStall, stalls.longestMs());
        replayStalls += stalls.stallsOver16Ms();
        stalls.stop();
        commandsServed += commandPosts - commandsBefore;

        // The same requests from a plain loop.
        plainSeconds.append(plainLoop(operations, [&](QNetworkAccessManager& manager, int i) {
            QNetworkRequest request(QUrl(server.url(QStringLiteral("/api/time-entries/entry%1/stop").arg(i))));
            request.setRawHeader("X-Idempotency-Key", QStringLiteral("stop_entry%1_1700000000000").arg(i).toUtf8());
            return manager.sendCustomRequest(request, "POST");
        }));
        socketSeconds.append(plainSocketLoop(server.port(), operations, [](PlainSocketClient& plain, int i) {
            return plain.post(QStringLiteral("/api/time-entries/entry%1/stop").arg(i).toUtf8(),
                "X-Idempotency-Key: " + QStringLiteral("stop_entry%1_1700000000000").arg(i).toUtf8() + "\r\n", {});
        }));

        // Screenshots: queued, then replayed by the service.
        auto queueShots = [&]() -> QCoro::Task<> {
            for (int i = 0; i < screenshots; ++i) {
                ScreenshotUpload upload = sample;
                upload.filename = QStringLiteral("screenshot_%1.jpg").arg(i);
                upload.timeEntryId = QStringLiteral("entry%1").arg(i);
                co_await service.queueScreenshot(upload);
            }
        };
        await(queueShots());
        stalls.start();
        const int shotsBefore = screenshotPosts;
        const auto [uploadSeconds, uploadPasses] = drain(service);
        shotSeconds.append(uploadSeconds);
        shotPasses = uploadPasses;
        shotStall = std::max(shotStall, stalls.longestMs());
        stalls.stop();
        shotsServed += screenshotPosts - shotsBefore;

        // The same bodies from a plain loop, each one buffer in memory.
        plainShotSeconds.append(plainLoop(screenshots, [&](QNetworkAccessManager& manager, int i) {
            QByteArray contentType;
            const QByteArray body = form.encode(&contentType);
            QNetworkRequest request(shotUrl);
            request.setRawHeader("Content-Type", contentType);
            request.setRawHeader("X-Idempotency-Key", QStringLiteral("ss_%1_0").arg(i).toUtf8());
            return manager.post(request, body);
        }));
        socketShotSeconds.append(plainSocketLoop(server.port(), screenshots, [&](PlainSocketClient& plain, int i) {
            QByteArray contentType;
            const QByteArray body = form.encode(&contentType);
            return plain.post("/api/screenshots",
                "Content-Type: " + contentType + "\r\nX-Idempotency-Key: " + QStringLiteral("ss_%1_0").arg(i).toUtf8() + "\r\n", body);
        }));

        // A bare manager uploading the multipart body from a device.
        deviceShotSeconds.append(plainLoop(screenshots, [&](QNetworkAccessManager& manager, int i) {
            auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            for (const MultipartForm::Part& part : form.parts()) {
                QHttpPart piece;
                QByteArray disposition = "form-data; name=\"" + part.name.toUtf8() + '"';
                if (!part.fileName.isEmpty()) {
                    disposition += "; filename=\"" + part.fileName.toUtf8() + '"';
                    piece.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
                    auto* device = new QBuffer(multipart);
                    device->setData(part.data);
                    device->open(QIODevice::ReadOnly);
                    piece.setBodyDevice(device);
                } else {
                    piece.setBody(part.data);
                }
                piece.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
                multipart->append(piece);
            }
            QNetworkRequest request(shotUrl);
            request.setRawHeader("X-Idempotency-Key", QStringLiteral("ss_%1_0").arg(i).toUtf8());
            QNetworkReply* reply = manager.post(request, multipart);
            multipart->setParent(reply);
            return reply;
        }));
    }

    const double queueRate = operations / median(queueSeconds);
    const double replayRate = operations / median(replaySeconds);
    const double plainRate = operations / median(plainSeconds);
    const double socketRate = operations / median(socketSeconds);
    const double shotRate = screenshots / median(shotSeconds);
    const double plainShotRate = screenshots / median(plainShotSeconds);
    const double socketShotRate = screenshots / median(socketShotSeconds);
    const double deviceShotRate = screenshots / median(deviceShotSeconds);
    std::printf("rounds              %d (each figure the median)\n", rounds);
    std::printf("operations          %d per round (served %d in all)\n", operations, commandsServed);
    std::printf("queue               %.0f ops/s, longest event-loop stall %.1f ms\n", queueRate, queueStall);
    std::printf("replay (service)    %.0f ops/s (%d passes a round), longest event-loop stall %.1f ms, stalls over 16 ms: %d\n", replayRate,
        passes, replayStall, replayStalls);
    std::printf("replay (plain loop) %.0f ops/s, bare QNetworkAccessManager, one request after the other\n", plainRate);
    std::printf("replay (socket)     %.0f ops/s, plain client on one socket\n", socketRate);
    std::printf("screenshots         %d of %lld KiB per round (served %d in all)\n", screenshots,
        static_cast<long long>(kScreenshotBytes / 1024), shotsServed);
    std::printf("upload (service)    %.1f /s (%d passes a round), longest event-loop stall %.1f ms\n", shotRate, shotPasses, shotStall);
    std::printf("upload (plain)      %.1f /s, bare QNetworkAccessManager, the body as one buffer\n", plainShotRate);
    std::printf("upload (device)     %.1f /s, bare QNetworkAccessManager, the body from a device (QHttpMultiPart)\n", deviceShotRate);
    std::printf("upload (socket)     %.1f /s, plain client on one socket\n", socketShotRate);
    std::printf("peak memory         %lld KiB\n", peakResidentKiB());
    std::printf("ratio replay        %.2fx of the plain loop (goal 0.8x); %.2fx of the socket client\n", replayRate / plainRate,
        replayRate / socketRate);
    std::printf("ratio upload        %.2fx of the plain socket client (goal 0.5x); %.2fx of the bare manager\n", shotRate / socketShotRate,
        shotRate / plainShotRate);
    return commandsServed == operations * rounds && shotsServed == screenshots * rounds ? 0 : 1;
}
