/*
 * Implements the incremental HTTP/1.x answer reader as a state machine. feed appends bytes to
 * m_pending and loops, letting each state take what it can (a line for the head, chunk sizes and
 * trailer, a counted slice for a sized body or chunk, everything for a close-delimited body) until
 * a state needs more bytes. Line states go through takeLine, whose m_scanned offset keeps a slowly
 * arriving line from being searched again. Head lines feed statusLine and headerLine, and
 * headEnded picks the body framing. Every failure goes through fail, which drops pending bytes,
 * and bodyTooLarge is the one check of the body bound.
 */
#include "core/network/http_answer_parser.h"

#include <algorithm>

namespace rododav {

namespace {
    bool isDigit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // The comma-separated elements of every field named `name`, trimmed.
    QList<QByteArray> listElements(const HttpHeaders& headers, const QByteArray& name)
    {
        QList<QByteArray> elements;
        // Names match without regard to case, and elements of all matching fields are joined in
        // order: "gzip, chunked" in one field and "identity" in another give gzip, chunked,
        // identity.
        for (const auto& [field, value] : headers.fields()) {
            if (field.compare(name, Qt::CaseInsensitive) != 0) {
                continue;
            }
            for (const QByteArray& element : value.split(',')) {
                const QByteArray trimmed = element.trimmed();
                if (!trimmed.isEmpty()) {
                    elements.append(trimmed);
                }
            }
        }
        return elements;
    }
} // namespace

bool HttpAnswerParser::feed(QByteArrayView bytes)
{
    // A failed parse stays failed, and later bytes are ignored.
    if (m_state == State::failed) {
        return false;
    }
    // Empty input changes nothing and does not mark the parse as started.
    if (bytes.isEmpty()) {
        return true;
    }
    m_started = true;
    // Bytes after a complete answer are not parsed, only noted, so keepsConnection refuses reuse.
    if (m_state == State::complete) {
        m_extraBytes = true;
        return true;
    }
    m_pending.append(bytes);
    // at counts bytes of m_pending taken by the current step; they are removed at the top of the
    // next loop turn, or after the loop.
    qsizetype at = 0;
    const auto consumeBody = [&](QByteArray& into) {
        // Takes at most what the body or chunk still needs: with 10 remaining and 25 unread bytes,
        // 10 are taken and 15 stay for the next state. Over the bound nothing is taken and the
        // parse has failed, which ends the loop.
        const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, m_pending.size() - at));
        if (bodyTooLarge(into.size() + taken)) {
            return;
        }
        into.append(m_pending.constData() + at, taken);
        at += taken;
        m_remaining -= taken;
    };

    bool progressing = true;
    while (progressing && m_state != State::failed) {
        m_pending.remove(0, at);
        at = 0;
        QByteArray line;
        switch (m_state) {
        case State::statusLine:
        case State::headers:
        case State::trailer: {
            // The head budget is shared by the status line and every header line of one answer;
            // before minus the size after counts the line with its line end.
            const qsizetype before = m_pending.size();
            progressing = takeLine(line, m_limits.headBytes - m_headUsed, "The answer's header is too large.");
            if (!progressing) {
                break;
            }
            m_headUsed += before - m_pending.size();
            if (m_state == State::statusLine) {
                statusLine(line);
            } else if (m_state == State::headers) {
                headerLine(line);
            } else if (line.isEmpty()) {
                m_state = State::complete; // trailer fields are not kept
            }
            break;
        }
        case State::body:
            consumeBody(m_body);
            if (m_remaining == 0) {
                m_state = State::complete; // looks once more, for bytes after the answer
            } else {
                progressing = false;
            }
            break;
        case State::untilClose:
            // A close-delimited body takes all pending bytes at once; it only ends through
            // peerClosed.
            if (bodyTooLarge(m_body.size() + m_pending.size())) {
                break;
            }
            m_body += m_pending;
            at = m_pending.size();
            progressing = false;
            break;
        case State::chunkSize:
            progressing = takeLine(line, m_limits.chunkLineBytes, "A chunk size line of the answer is too long.");
            if (progressing) {
                chunkSizeLine(line);
            }
            break;
        case State::chunkData:
            consumeBody(m_body);
            if (m_remaining > 0) {
                progressing = false;
            } else {
                m_state = State::chunkEnd;
            }
            break;
        case State::chunkEnd:
            // Chunk data must be followed at once by CRLF or LF: with a limit of 2, more than two
            // bytes before the line end fail, and a non-empty line such as "x" fails below.
            progressing = takeLine(line, 2, "A chunk of the answer does not end where its size says.");
            if (progressing) {
                if (!line.isEmpty()) {
                    fail(QStringLiteral("A chunk of the answer does not end where its size says."));
                } else {
                    m_state = State::chunkSize;
                }
            }
            break;
        case State::complete:
            // Reached both when a step has just completed the answer and for bytes beyond its end;
            // any byte still unread counts as extra.
            m_extraBytes = m_extraBytes || at < m_pending.size();
            at = m_pending.size();
            progressing = false;
            break;
        case State::failed:
            break;
        }
    }
    // Drops the bytes the last step took.
    m_pending.remove(0, at);
    return m_state != State::failed;
}

void HttpAnswerParser::peerClosed()
{
    // Only a body framed by the close is completed; a close in any other state leaves the parse
    // incomplete, so a cut-off sized or chunked body is never reported complete.
    if (m_state == State::untilClose) {
        m_state = State::complete;
    }
}

bool HttpAnswerParser::keepsConnection() const
{
    // Minor version 0 is never kept whatever its fields say, and a "close" token in any Connection
    // field, in any letter case, ends reuse.
    if (m_state != State::complete || m_extraBytes || m_closeDelimited || m_minorVersion < 1) {
        return false;
    }
    for (const QByteArray& token : listElements(m_headers, "Connection")) {
        if (token.compare("close", Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return true;
}

bool HttpAnswerParser::fail(const QString& reason)
{
    // Clearing m_pending and m_scanned leaves nothing to parse; the head and m_body stay as they
    // were.
    m_state = State::failed;
    m_error = reason;
    m_pending.clear();
    m_scanned = 0;
    return false;
}

bool HttpAnswerParser::takeLine(QByteArray& line, qsizetype limit, const char* tooLong)
{
    // A line ends in CRLF; a bare LF is accepted too.
    const qsizetype end = m_pending.indexOf('\n', m_scanned);
    if (end < 0) {
        m_scanned = m_pending.size(); // an answer dribbled in bytes is not searched again
        // The unfinished line is checked against the limit already, so an endless line fails
        // without waiting for its LF.
        if (m_pending.size() > limit) {
            fail(QString::fromLatin1(tooLong));
        }
        return false;
    }
    // end + 1 counts the line with its LF: with a limit of 1024, 1023 bytes plus LF pass and 1024
    // plus LF fail.
    if (end + 1 > limit) {
        return fail(QString::fromLatin1(tooLong));
    }
    line = m_pending.left(end);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    m_pending.remove(0, end + 1);
    m_scanned = 0;
    return true;
}

bool HttpAnswerParser::statusLine(const QByteArray& line)
{
    if (line.isEmpty()) {
        return true; // stray empty lines before an answer are ignored
    }
    // "HTTP/1.1 200 OK"; the reason phrase may be empty or missing.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ' || !isDigit(line[9]) || !isDigit(line[10])
        || !isDigit(line[11]) || (line.size() > 12 && line[12] != ' ')) {
        return fail(QStringLiteral("The answer does not start with an HTTP/1.x status line."));
    }
    // The fixed positions checked above give the status: for "HTTP/1.1 404 Not Found" digits 9..11
    // give 4*100 + 0*10 + 4 = 404, and mid(13) gives "Not Found".
    const int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (status < 100) {
        // No status below 100 exists; 0 would read as "no answer" further up.
        return fail(QStringLiteral("The answer does not start with an HTTP/1.x status line."));
    }
    m_minorVersion = line[7] - '0';
    m_status = status;
    m_reason = line.mid(13);
    // An interim 1xx answer may already have filled m_headers; the final answer starts with none.
    m_headers = {};
    m_state = State::headers;
    return true;
}

bool HttpAnswerParser::headerLine(const QByteArray& line)
{
    if (line.isEmpty()) {
        return headEnded();
    }
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // An obsolete folded continuation of the previous field.
        if (m_headers.isEmpty()) {
            return fail(QStringLiteral("The answer's header is malformed."));
        }
        // The last field's value gets a space and the trimmed continuation, and the fields are
        // appended again into fresh headers.
        QList<HttpHeaders::Field> fields = m_headers.fields();
        fields.last().second += ' ' + line.trimmed();
        m_headers = {};
        for (const auto& [name, value] : fields) {
            m_headers.append(name, value);
        }
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon);
    // colon -1 (no colon) or 0 (empty name) fails, as does a name holding a space or tab.
    if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
        return fail(QStringLiteral("The answer's header is malformed."));
    }
    // Checked before appending, so at most headerCount fields are kept; folded lines add none.
    if (m_headers.fields().size() >= m_limits.headerCount) {
        return fail(QStringLiteral("The answer has too many header fields."));
    }
    m_headers.append(name, line.mid(colon + 1).trimmed());
    return true;
}

bool HttpAnswerParser::headEnded()
{
    if (m_status >= 100 && m_status <= 199) {
        // An interim answer (100 Continue, 103 Early Hints): the real one follows.
        m_state = State::statusLine;
        // The interim head's bytes do not count against the final answer's budget.
        m_headUsed = 0;
        return true;
    }
    m_headUsed = 0; // the trailer gets a budget of its own
    // 204 and 304 get no body, whatever their fields say.
    if (m_status == 204 || m_status == 304) {
        m_expected = 0;
        m_state = State::complete;
        return true;
    }
    const QList<QByteArray> codings = listElements(m_headers, "Transfer-Encoding");
    if (!codings.isEmpty()) {
        // Only the last coding decides: chunked last means chunked framing, and any other last
        // coding leaves the body to run until the close.
        if (codings.last().compare("chunked", Qt::CaseInsensitive) == 0) {
            m_state = State::chunkSize;
        } else {
            m_closeDelimited = true;
            m_state = State::untilClose;
        }
        return true;
    }
    const QList<QByteArray> lengths = listElements(m_headers, "Content-Length");
    if (lengths.isEmpty()) {
        m_closeDelimited = true;
        m_state = State::untilClose;
        return true;
    }
    // Each Content-Length must be plain digits (at most 18, which keeps toLongLong within qint64)
    // and equal to the first, so "5, 5" passes and "5, 6" fails.
    for (const QByteArray& length : lengths) {
        const bool digits = !length.isEmpty() && length.size() <= 18 && std::all_of(length.begin(), length.end(), isDigit);
        if (!digits || length != lengths.first()) {
            return fail(QStringLiteral("The answer's Content-Length is not valid."));
        }
    }
    m_expected = lengths.first().toLongLong();
    // A Content-Length over the bound fails before any body byte arrives, with isTooLarge set.
    if (bodyTooLarge(m_expected)) {
        return false;
    }
    m_remaining = m_expected;
    m_state = m_expected == 0 ? State::complete : State::body;
    return true;
}

bool HttpAnswerParser::bodyTooLarge(qint64 size)
{
    // A bound of 0 or less means none. The size is the body's length after the step: with
    // bodyBytes 100, 95 held and 10 arriving, 105 fails.
    if (m_limits.bodyBytes <= 0 || size <= m_limits.bodyBytes) {
        return false;
    }
    m_tooLarge = true;
    m_body.clear();
    // squeeze gives back the memory as well, since nothing of the body is kept.
    m_body.squeeze();
    fail(QStringLiteral("The answer is larger than %1 bytes.").arg(m_limits.bodyBytes));
    return true;
}

bool HttpAnswerParser::chunkSizeLine(const QByteArray& line)
{
    const qsizetype extension = line.indexOf(';');
    // Chunk extensions after ';' are ignored, and at most 15 hex digits keep the value within
    // qint64: "1a;name=x" gives 26.
    const QByteArray size = (extension < 0 ? line : line.left(extension)).trimmed();
    const auto isHex = [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    if (size.isEmpty() || size.size() > 15 || !std::all_of(size.begin(), size.end(), isHex)) {
        return fail(QStringLiteral("A chunk size of the answer is not valid."));
    }
    const qint64 value = size.toLongLong(nullptr, 16);
    // A zero size is the last chunk; the trailer follows, ended by an empty line.
    if (value == 0) {
        m_state = State::trailer;
    } else {
        m_remaining = value;
        m_state = State::chunkData;
    }
    return true;
}

} // namespace rododav
