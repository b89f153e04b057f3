#pragma once

#include "core/network/http_error.h"

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace rododav {

// Tells the three time-outs of one request apart. The network stack has a
// single transfer time-out, so the transport feeds the reply's progress
// signals in here and arms one timer to deadline(); when it fires,
// timeoutKind() names the phase that stalled.
//
// Each time-out is an idle limit for its phase: connecting until the socket
// carries the request, sending while the body goes out (every upload chunk
// restarts it), receiving from the end of the request (every answer chunk
// restarts it). A zero time-out disables its phase's limit. An answer has an
// overall limit besides: it must be whole within `answer` of the end of the
// request, however steadily it trickles in (a time-out of the receive phase).
//
// A request that waits for one of the origin's connections to come free is
// `queued`: nothing is being connected for it yet, so the wait is not part of
// its connect phase, which starts afresh once a connection is free for it
// (connectionFree) or the stack starts one. The wait itself is bounded by
// the connect time-out and ends as a wait for a connection (connectionWait),
// which says nothing about the server.
class RequestPhaseTracker {
public:
    enum class Phase { queued, connecting, sending, receiving, done };

    struct Timeouts {
        std::chrono::milliseconds connect { 0 };
        std::chrono::milliseconds send { 0 };
        std::chrono::milliseconds receive { 0 };
        std::chrono::milliseconds answer { 0 };
    };

    RequestPhaseTracker(Timeouts timeouts, qint64 bodySize);

    // Times are milliseconds on any monotonic clock.
    // `connectionFree`: whether a connection can be used or opened for the
    // request at once; otherwise it starts queued.
    void start(qint64 now, bool connectionFree = true);
    void connectionFree(qint64 now); // the wait for a connection is over
    void socketStartedConnecting(qint64 now); // a fresh connection attempt
    void encrypted(qint64 now); // TLS is up: the connection carries the request
    void uploadProgress(qint64 now, qint64 sent, qint64 total);
    void requestSent(qint64 now);
    void responseProgress(qint64 now); // headers or body bytes arrived
    void finished();

    Phase phase() const { return m_phase; }
    // When the current phase times out; none when its limit is off or the request is done.
    std::optional<qint64> deadline() const;
    bool expired(qint64 now) const;
    HttpErrorKind timeoutKind() const;

private:
    void enter(Phase phase, qint64 now);
    std::chrono::milliseconds limitFor(Phase phase) const;

    Timeouts m_timeouts;
    qint64 m_bodySize;
    qint64 m_bodySent = 0;
    Phase m_phase = Phase::connecting;
    qint64 m_phaseActivity = 0;
    std::optional<qint64> m_receivingSince; // when the answer's wait began
};

} // namespace rododav
