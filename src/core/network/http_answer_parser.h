#pragma once

#include "core/network/http_headers.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace rododav {

// Reads one HTTP/1.1 answer as its bytes arrive: the status line, the header
// fields (repeated names kept, in order), then the body by Content-Length, by
// chunked transfer coding, or until the connection closes. Interim 1xx
// answers are skipped. A malformed answer, or a head larger than the limits,
// fails the parse; nothing after that is read.
//
//   HttpAnswerParser answer;
//   answer.feed(socket.readAll());   // as often as bytes arrive
//   answer.peerClosed();             // at EOF: ends a body delimited by the close
//   if (answer.isComplete()) { answer.statusCode(); answer.body(); }
class HttpAnswerParser {
public:
    struct Limits {
        qsizetype headBytes = 64 * 1024; // status line and header fields of one answer (also the trailer)
        int headerCount = 256;
        qsizetype chunkLineBytes = 1024;
        qint64 bodyBytes = 0; // the body at most; 0: no bound
    };

    HttpAnswerParser() = default;
    explicit HttpAnswerParser(Limits limits) : m_limits(limits) { }

    // Takes the next bytes; false once the answer is malformed.
    bool feed(QByteArrayView bytes);
    // The peer closed the connection: completes a body that runs until the close.
    void peerClosed();

    bool hasStarted() const { return m_started; } // any byte arrived
    bool hasHead() const { return m_state >= State::body && m_state != State::failed; } // the final status and fields are in
    bool isComplete() const { return m_state == State::complete; }
    bool hasFailed() const { return m_state == State::failed; }
    // Failed because the body is (or announces itself) larger than the
    // bound; the head is still there. Nothing of the body is kept.
    bool isTooLarge() const { return m_tooLarge; }
    const QString& error() const { return m_error; }

    int statusCode() const { return m_status; }
    const QByteArray& reasonPhrase() const { return m_reason; }
    const HttpHeaders& headers() const { return m_headers; }
    const QByteArray& body() const { return m_body; }
    // The announced body size, or -1 when the answer does not say.
    qint64 expectedBodySize() const { return m_expected; }
    // The connection may carry another request after this answer: HTTP/1.1
    // without "Connection: close", a body with a known end, nothing extra sent.
    bool keepsConnection() const;

private:
    enum class State { statusLine, headers, body, untilClose, chunkSize, chunkData, chunkEnd, trailer, complete, failed };

    bool fail(const QString& reason);
    bool takeLine(QByteArray& line, qsizetype limit, const char* tooLong);
    bool statusLine(const QByteArray& line);
    bool headerLine(const QByteArray& line);
    bool headEnded();
    bool chunkSizeLine(const QByteArray& line);
    bool bodyTooLarge(qint64 size);

    Limits m_limits;
    State m_state = State::statusLine;
    QByteArray m_pending;
    qsizetype m_scanned = 0; // of m_pending, already searched for a line end
    bool m_started = false;
    qsizetype m_headUsed = 0;
    int m_minorVersion = 1;
    int m_status = 0;
    QByteArray m_reason;
    HttpHeaders m_headers;
    QByteArray m_body;
    qint64 m_expected = -1;
    qint64 m_remaining = 0; // of the body or the current chunk
    bool m_closeDelimited = false;
    bool m_extraBytes = false;
    bool m_tooLarge = false;
    QString m_error;
};

} // namespace rododav
