// The direct transport's answer parser: whatever bytes a server (or anything
// pretending to be one) sends, in whatever pieces they arrive. The first
// byte picks the piece size and the body bound; the rest is the answer.
#include "core/network/http_answer_parser.h"
#include "fuzz_check.h"

#include <algorithm>

namespace {
struct Outcome {
    bool complete;
    bool failed;
    bool tooLarge;
    int status;
    QByteArray body;
    QList<rododav::HttpHeaders::Field> fields;
    bool keeps;
};

Outcome parse(const QByteArray& raw, qsizetype piece, qint64 bound, bool closed)
{
    rododav::HttpAnswerParser::Limits limits;
    limits.bodyBytes = bound;
    rododav::HttpAnswerParser answer(limits);
    for (qsizetype at = 0; at < raw.size(); at += piece) {
        const bool accepted = answer.feed(QByteArrayView(raw.constData() + at, std::min(piece, raw.size() - at)));
        FUZZ_CHECK(accepted == !answer.hasFailed());
    }
    if (closed) {
        answer.peerClosed();
    }
    return { answer.isComplete(), answer.hasFailed(), answer.isTooLarge(), answer.statusCode(), answer.body(), answer.headers().fields(),
        answer.keepsConnection() };
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t control = data[0];
    const QByteArray raw = rododav::fuzz::bytes(data + 1, size - 1);
    const qsizetype piece = 1 + (control & 0x0f);
    const qint64 bound = (control & 0x10) ? 64 : 0; // a small bound, or none
    const bool closed = control & 0x20;

    const Outcome whole = parse(raw, raw.size() + 1, bound, closed);
    const Outcome pieces = parse(raw, piece, bound, closed);
    // The pieces an answer arrives in change nothing.
    FUZZ_CHECK(whole.complete == pieces.complete);
    FUZZ_CHECK(whole.failed == pieces.failed);
    FUZZ_CHECK(whole.tooLarge == pieces.tooLarge);
    if (!whole.failed) {
        FUZZ_CHECK(whole.status == pieces.status);
        FUZZ_CHECK(whole.body == pieces.body);
        FUZZ_CHECK(whole.fields == pieces.fields);
        FUZZ_CHECK(whole.keeps == pieces.keeps);
    }
    // What it promises of a finished answer.
    FUZZ_CHECK(!(whole.complete && whole.failed));
    FUZZ_CHECK(!whole.tooLarge || whole.failed);
    FUZZ_CHECK(!whole.keeps || whole.complete);
    FUZZ_CHECK(whole.fields.size() <= 256);
    if (whole.complete) {
        FUZZ_CHECK(whole.status >= 200 && whole.status <= 999);
    }
    if (bound > 0) {
        FUZZ_CHECK(whole.body.size() <= bound && pieces.body.size() <= bound);
    }
    return 0;
}
