#pragma once

#include "core/network/http_error.h"
#include "core/network/http_request.h"
#include "core/network/request_phase_tracker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

namespace rododav {

class DirectHttpConnection;

// Watches one request on one of our own connections: tells its phases apart
// and ends it when one stalls past its limit (RequestPhaseTracker), ends it
// when the request's cancel token fires, and reports progress. done() comes
// once, queued, after the connection ended the exchange or was aborted; the
// transport reads the outcome from here and from the connection.
class DirectHttpExchange : public QObject {
    Q_OBJECT

public:
    // `headSize` and `bodySize` split the request's bytes for the progress
    // callbacks, which count body bytes as the other path does.
    DirectHttpExchange(DirectHttpConnection& connection, const HttpRequest& request, qint64 headSize, qint64 bodySize);

    // `reused`: the connection is already up, so the request goes out at once.
    void start(QList<QByteArray> wire, bool reused);
    bool isDone() const { return m_done; }

    std::optional<HttpErrorKind> timedOut;
    bool cancelled = false;

signals:
    void done();

private:
    qint64 now() const { return m_clock.elapsed(); }
    void rearm();
    void stop();
    void finish();
    void sent(qint64 written);
    void received();

    DirectHttpConnection& m_connection;
    qint64 m_maxAnswerBytes = 0;
    HttpRequest::Progress m_onSendProgress;
    HttpRequest::Progress m_onReceiveProgress;
    qint64 m_headSize;
    qint64 m_bodySize;
    qint64 m_bodyReported = 0;
    qint64 m_receivedReported = 0;
    QElapsedTimer m_clock;
    RequestPhaseTracker m_tracker;
    QTimer m_timer;
    bool m_done = false;
};

} // namespace rododav
