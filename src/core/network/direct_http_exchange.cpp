/*
 * Runs one request over one DirectHttpConnection while a single-shot timer enforces
 * RequestPhaseTracker's limits. The constructor turns the connection's established, sending,
 * receiving and ended signals into tracker updates, each followed by rearm(), which points the
 * timer at the tracker's next deadline. A timeout or a cancel goes through stop(), which aborts
 * the connection, and ended goes through finish(). finish() acts once, guarded by m_done, and
 * posts done() queued.
 */
#include "core/network/direct_http_exchange.h"

#include "core/network/direct_http_connection.h"
#include "core/network/http_cancel_token.h"

#include <algorithm>
#include <limits>

namespace rododav {

namespace {
    // Zero means no limit for a phase; a request with a downloadPath keeps its connect, send and
    // receive limits but gets an answer limit of 0.
    RequestPhaseTracker::Timeouts timeoutsOf(const HttpRequest& request)
    {
        const std::chrono::milliseconds none { 0 };
        // A download streams to its file for as long as it takes.
        const std::chrono::milliseconds answer = request.downloadPath.isEmpty() ? request.answerTimeout.value_or(none) : none;
        return { request.connectTimeout.value_or(none), request.sendTimeout.value_or(none), request.receiveTimeout.value_or(none), answer };
    }
} // namespace

DirectHttpExchange::DirectHttpExchange(DirectHttpConnection& connection, const HttpRequest& request, qint64 headSize, qint64 bodySize)
    : m_connection(connection), m_onSendProgress(request.onSendProgress), m_onReceiveProgress(request.onReceiveProgress),
      m_headSize(headSize), m_bodySize(bodySize), m_tracker(timeoutsOf(request), headSize + bodySize)
{
    // Matches timeoutsOf: a download's body is not bounded here, and 0 tells send() there is no
    // bound.
    m_maxAnswerBytes = request.downloadPath.isEmpty() ? request.maxAnswerBytes.value_or(0) : 0;
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // When the tracker does not report expiry yet, the timer is just pointed at its current
        // deadline again.
        if (!m_tracker.expired(now())) {
            rearm();
            return;
        }
        timedOut = m_tracker.timeoutKind();
        stop();
    });
    if (request.cancelToken) {
        connect(request.cancelToken.get(), &HttpCancelToken::cancelled, this, [this] {
            cancelled = true;
            stop();
        });
    }
    // A plain connection is ready once connected, an https one once encrypted.
    connect(&m_connection, &DirectHttpConnection::established, this, [this] {
        m_tracker.encrypted(now());
        rearm();
    });
    connect(&m_connection, &DirectHttpConnection::sending, this, &DirectHttpExchange::sent);
    connect(&m_connection, &DirectHttpConnection::receiving, this, &DirectHttpExchange::received);
    // Progress is reported once more first, so the final body size reaches the callback.
    connect(&m_connection, &DirectHttpConnection::ended, this, [this] {
        received();
        finish();
    });
}

void DirectHttpExchange::start(QList<QByteArray> wire, bool reused)
{
    m_tracker.start(now(), true);
    // A reused connection is already up, so its connect phase is closed at once instead of waiting
    // for established().
    if (reused) {
        m_tracker.encrypted(now());
    }
    rearm();
    m_connection.send(std::move(wire), m_maxAnswerBytes);
}

void DirectHttpExchange::rearm()
{
    const std::optional<qint64> due = m_tracker.deadline();
    if (!due || m_done) {
        m_timer.stop();
        return;
    }
    // Clamped to the int range QTimer takes: a deadline already passed gives 0, firing on the next
    // event loop pass.
    m_timer.start(static_cast<int>(std::clamp<qint64>(*due - now(), 0, std::numeric_limits<int>::max())));
}

void DirectHttpExchange::stop()
{
    if (m_done) {
        return;
    }
    // abort() emits nothing, so finish() must run here for done() to come.
    m_connection.abort();
    finish();
}

void DirectHttpExchange::finish()
{
    if (m_done) {
        return;
    }
    m_done = true;
    m_tracker.finished();
    m_timer.stop();
    // Queued: the transport resumes (and destroys this exchange) only after
    // the socket, timer or token signal that ended it has returned.
    QMetaObject::invokeMethod(this, &DirectHttpExchange::done, Qt::QueuedConnection);
}

void DirectHttpExchange::sent(qint64 written)
{
    m_tracker.uploadProgress(now(), written, m_headSize + m_bodySize);
    rearm();
    // `written` counts head and body together: with a head of 300 and a body of 1000, 500 written
    // gives 200 body bytes, and the callback fires only when that count grows.
    const qint64 body = std::clamp<qint64>(written - m_headSize, 0, m_bodySize);
    if (m_onSendProgress && body > m_bodyReported) {
        m_bodyReported = body;
        m_onSendProgress(body, m_bodySize);
    }
}

void DirectHttpExchange::received()
{
    m_tracker.responseProgress(now());
    rearm();
    const qint64 received = m_connection.answer().body().size();
    if (m_onReceiveProgress && received > m_receivedReported) {
        m_receivedReported = received;
        m_onReceiveProgress(received, m_connection.answer().expectedBodySize());
    }
}

} // namespace rododav
