/*
 * Ties one QNetworkReply to a RequestPhaseTracker. The constructor feeds each progress signal of
 * the reply into the tracker and then rearms one single-shot timer to the tracker's current
 * deadline. When that timer fires past the deadline, the cancel token fires, or the answer grows
 * past maxAnswerBytes, the reply is aborted through a queued call. The reason is left in timedOut,
 * cancelled or tooLarge for the transport to read. Arriving bytes go to body, errorBody or the
 * download sink, and finish or the destructor gives up the connection slot, whichever runs first.
 */
#include "core/network/reply_watch.h"

#include "core/network/http_cancel_token.h"

#include <QNetworkReply>

#include <algorithm>
#include <limits>

namespace rododav {

namespace {
    RequestPhaseTracker::Timeouts timeoutsOf(const HttpRequest& request)
    {
        const std::chrono::milliseconds none { 0 };
        // A download streams to its file for as long as it takes.
        const std::chrono::milliseconds answer = request.downloadPath.isEmpty() ? request.answerTimeout.value_or(none) : none;
        return { request.connectTimeout.value_or(none), request.sendTimeout.value_or(none), request.receiveTimeout.value_or(none), answer };
    }

    bool isSuccess(int status)
    {
        // Any 2xx status counts as success, so 204 does as well as 200.
        return status >= 200 && status <= 299;
    }
} // namespace

ReplyWatch::ReplyWatch(QNetworkReply* reply, const HttpRequest& request, qint64 bodySize, ConnectionSlots& connections)
    : m_reply(reply), m_onSendProgress(request.onSendProgress), m_onReceiveProgress(request.onReceiveProgress),
      m_tracker(timeoutsOf(request), bodySize), m_connections(connections)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    // Zero means no bound: both hold and announcedTooLarge act only when this is positive.
    m_maxAnswerBytes = request.maxAnswerBytes.value_or(0);
    if (!request.downloadPath.isEmpty()) {
        sink = std::make_unique<DownloadSink>(request.downloadPath);
    }

    connect(&m_timer, &QTimer::timeout, this, [this] {
        // If the timer fires before the current deadline, for example because the wait was clamped
        // to the int range, it only rearms.
        if (!m_tracker.expired(now())) {
            rearm();
            return;
        }
        timedOut = m_tracker.timeoutKind();
        abortSoon();
    });
    if (request.cancelToken) {
        connect(request.cancelToken.get(), &HttpCancelToken::cancelled, this, [this] {
            cancelled = true;
            abortSoon();
        });
    }
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
        m_tracker.socketStartedConnecting(now());
        rearm();
    });
    connect(reply, &QNetworkReply::encrypted, this, [this] {
        m_tracker.encrypted(now());
        rearm();
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        m_tracker.uploadProgress(now(), sent, total);
        rearm();
        // Progress goes to the caller only once bytes have gone out; a zero report still reaches
        // the tracker, which ignores it.
        if (m_onSendProgress && sent > 0) {
            m_onSendProgress(sent, total);
        }
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        m_tracker.requestSent(now());
        rearm();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_tracker.responseProgress(now());
        rearm();
        // Checking Content-Length as the headers arrive aborts an announced oversize answer before
        // any of its body is read, and the tooLarge guard keeps later header changes from aborting
        // again.
        if (!tooLarge && announcedTooLarge()) {
            tooLarge = true;
            abortSoon();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_tracker.responseProgress(now());
        rearm();
        // A download's progress comes from saveArrived instead, from the bytes written to its
        // file.
        if (m_onReceiveProgress && received > 0 && !sink) {
            m_onReceiveProgress(received, total);
        }
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>&) {
        // Never ignored: the handshake fails and we report why.
        certificateRejected = true;
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] { readArrived(); });

    // The manager queues a request while all of its origin's connections
    // are busy; its connect time-out starts once one is free for it.
    m_slot = m_connections.enter(ConnectionSlots::originOf(reply->url()), [this] {
        m_tracker.connectionFree(now());
        rearm();
    });
    // A ticket that is not yet admitted makes the tracker start queued, so the connect limit does
    // not count the wait.
    m_tracker.start(now(), m_connections.isAdmitted(*m_slot));
    rearm();
}

ReplyWatch::~ReplyWatch()
{
    if (m_slot) {
        // std::exchange clears m_slot, so after finish the destructor does not leave the slot a
        // second time.
        m_connections.leave(*std::exchange(m_slot, std::nullopt));
    }
}

void ReplyWatch::finish()
{
    m_tracker.finished();
    m_timer.stop();
    if (m_slot) {
        m_connections.leave(*std::exchange(m_slot, std::nullopt));
    }
}

void ReplyWatch::rearm()
{
    const std::optional<qint64> due = m_tracker.deadline();
    if (!due) {
        m_timer.stop();
        return;
    }
    // With a deadline at 5000 and now at 4200, the timer runs 800 ms; a deadline already passed
    // gives 0 and fires at once, and the upper clamp fits QTimer's int interval.
    m_timer.start(static_cast<int>(std::clamp<qint64>(*due - now(), 0, std::numeric_limits<int>::max())));
}

void ReplyWatch::abortSoon()
{
    // Aborting from inside a timer or token signal would resume the waiting
    // transport (and destroy this watch) in the middle of that signal.
    QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// A body held in memory stays within the request's bound: past it, nothing
// more is kept and the request ends.
void ReplyWatch::hold(QByteArray& into)
{
    if (tooLarge) {
        // Once the bound is passed, arriving data is still read and dropped, so it does not pile
        // up in the reply.
        m_reply->readAll();
        return;
    }
    into += m_reply->readAll();
    // With a bound of 1000, 900 bytes held plus a 200-byte chunk make 1100, so the body is
    // cleared, its memory released, and the request aborted.
    if (m_maxAnswerBytes > 0 && into.size() > m_maxAnswerBytes) {
        tooLarge = true;
        into.clear();
        into.squeeze();
        abortSoon();
    }
}

bool ReplyWatch::announcedTooLarge() const
{
    if (m_maxAnswerBytes <= 0) {
        return false;
    }
    // A successful download goes to its file and is not bounded here; a download's error answer is
    // held in memory and stays bounded.
    if (sink && isSuccess(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
        return false; // streamed to its file
    }
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // A missing or unreadable Content-Length gives no early abort; hold still enforces the bound
    // as data arrives.
    return known && length > m_maxAnswerBytes;
}

void ReplyWatch::readArrived()
{
    m_tracker.responseProgress(now());
    rearm();
    if (!sink) {
        hold(body);
        return;
    }
    // A download's answer with another status is kept in errorBody rather than written to the
    // file.
    if (!isSuccess(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
        hold(errorBody);
        return;
    }
    // Abort is requested only on the first write failure, because later calls skip the sink once
    // it has failed.
    if (!sink->failed() && !saveArrived()) {
        abortSoon();
    }
}

bool ReplyWatch::saveArrived()
{
    if (sink->failed() || !sink->write(m_reply->readAll())) {
        return false;
    }
    if (m_onReceiveProgress && sink->written() > 0) {
        bool known = false;
        const qint64 total = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // The total is -1 when the length is unknown.
        m_onReceiveProgress(sink->written(), known ? total : -1);
    }
    return true;
}

} // namespace rododav
