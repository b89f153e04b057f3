#pragma once

#include "core/network/connection_slots.h"
#include "core/network/download_sink.h"
#include "core/network/http_error.h"
#include "core/network/http_request.h"
#include "core/network/request_phase_tracker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class QNetworkReply;

namespace rododav {

// Watches one reply while it runs: tells its phases apart and aborts it when
// one stalls (RequestPhaseTracker), keeps the connect phase untimed while the
// request waits for a connection (ConnectionSlots), aborts it when the
// request's cancel token fires, notes a rejected certificate, reports
// progress (a download's from the bytes written to its file: Qt reports its
// own only now and then, and not the last bytes before a body stops), and
// streams a successful download into its sink. The transport
// reads the outcome once the reply has finished.
class ReplyWatch : public QObject {
public:
    // `connections` mirrors the queue of the manager that carries the reply.
    ReplyWatch(QNetworkReply* reply, const HttpRequest& request, qint64 bodySize, ConnectionSlots& connections);
    ~ReplyWatch() override;

    // The reply has finished: stops the clock and gives up the connection slot.
    void finish();
    // Writes what has arrived of a successful download to its sink and
    // reports the bytes written as progress; false once writing failed.
    bool saveArrived();

    std::optional<HttpErrorKind> timedOut;
    bool cancelled = false;
    bool certificateRejected = false;
    std::unique_ptr<DownloadSink> sink; // downloads only
    QByteArray errorBody; // a download's answer of another status, read as it came
    QByteArray body; // any other answer's body, read as it came
    bool tooLarge = false; // the body passed the request's bound and was let go

private:
    qint64 now() const { return m_clock.elapsed(); }
    void rearm();
    void abortSoon();
    void readArrived();
    void hold(QByteArray& into);
    bool announcedTooLarge() const;

    QNetworkReply* m_reply;
    HttpRequest::Progress m_onSendProgress;
    HttpRequest::Progress m_onReceiveProgress;
    QElapsedTimer m_clock;
    RequestPhaseTracker m_tracker;
    QTimer m_timer;
    ConnectionSlots& m_connections;
    std::optional<ConnectionSlots::Ticket> m_slot;
    qint64 m_maxAnswerBytes = 0;
};

} // namespace rododav
