/*
 * Checks HttpAnswerParser, which reads one HTTP answer from bytes pushed in with feed and an
 * optional peerClosed, and is then asked about completion, failure, status, fields, body and
 * whether the connection may carry another request. The table tests run every row twice on a fresh
 * parser each pass, once whole and once a byte at a time, so the framing must not depend on how
 * the bytes are split. A Limits value given to the constructor bounds the body, and the last test
 * looks at how header fields are stored and looked up.
 */
#include "core/network/http_answer_parser.h"

#include <QTest>

using namespace rododav;

class TestHttpAnswerParser : public QObject {
    Q_OBJECT

private slots:
    // Every row is read whole and again one byte at a time: an answer may
    // arrive in any pieces.
    void readsAnswers_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("closed"); // the peer closes after the bytes
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Expected keepsConnection: in these rows it is true only for HTTP/1.1 answers that end by
        // their own framing, with no Close token and no stray bytes after them.
        QTest::addColumn<bool>("keeps");

        QTest::newRow("content length") << QByteArray(
            "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}")
                                        << false << true << false << 201 << QByteArray("{\"a\":1}") << true;
        // Only the last coding, chunked, decides the framing, and the body comes out as the raw
        // chunk data. Sizes are hex and the extension after ';' is skipped: 4 + 5 + 0xA (10) = 19
        // bytes, "Wikipedia in chunks". The trailer field after the 0 chunk is read and dropped.
        QTest::newRow("chunked, extension and trailer") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n4;name=x\r\nWiki\r\n5\r\npedia\r\nA\r\n in chunks\r\n0\r\n"
            "Expires: never\r\n\r\n") << false << true << false
                                                        << 200 << QByteArray("Wikipedia in chunks") << true;
        // The 100 and 103 answers, one of them with a field, are read and dropped; the status,
        // body and keep flag come from the final 200.
        QTest::newRow("interim answers skipped") << QByteArray(
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                                                 << false << true << false << 200 << QByteArray("ok") << true;
        // With neither a length nor chunked, the body runs until the peer closes, so only
        // peerClosed completes it and the connection cannot be kept.
        QTest::newRow("body until close") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end") << true << true
                                          << false << 200 << QByteArray("until the end") << false;
        // The same framing without a close: neither complete nor failed, yet the status and the
        // six bytes so far can already be read.
        QTest::newRow("no length, still open") << QByteArray("HTTP/1.1 200 OK\r\n\r\nso far") << false << false << false << 200
                                               << QByteArray("so far") << false;
        // The Close token is found in any case among other tokens. A zero length completes the
        // answer as soon as the head ends.
        QTest::newRow("connection close") << QByteArray(
            "HTTP/1.1 409 Conflict\r\nConnection: Keep-Alive, Close\r\nContent-Length: 0\r\n\r\n")
                                          << false << true << false << 409 << QByteArray() << false;
        // An HTTP/1.0 answer with no keep-alive field is not kept, even though its length frames
        // it.
        QTest::newRow("http 1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx") << false << true << false << 200
                                  << QByteArray("x") << false;
        // A 204 has no body, so it completes at the blank line without a length or a close, and
        // the connection is kept.
        QTest::newRow("no content without length")
            << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << true << false << 204 << QByteArray() << true;
        // Bare LF line ends are read like CRLF.
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nhi") << false << true << false << 200
                                         << QByteArray("hi") << true;
        // The answer completes after "hi" and keeps only those two bytes; the extra bytes fed
        // after it leave it complete but make the connection not kept.
        QTest::newRow("bytes after the answer") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiHTTP/1.1") << false << true
                                                << false << 200 << QByteArray("hi") << false;
        // The peer closes after 4 of the 10 announced bytes: not complete, yet not failed, and the
        // 4 bytes stay readable.
        QTest::newRow("cut short") << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 10\r\n\r\nhalf") << true << false
                                   << false << 500 << QByteArray("half") << false;
        // For failing rows the status and body columns are never compared (see the check below);
        // only the flags and keepsConnection are.
        QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false << false << true << 0 << QByteArray() << false;
        QTest::newRow("bad status") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << false << true << 0 << QByteArray() << false;
        // A status must be a number from 100 up: 099 fails, and so does 000 in the next row.
        QTest::newRow("status below 100") << QByteArray("HTTP/1.1 099 Odd\r\nContent-Length: 0\r\n\r\n") << false << false << true << 0
                                          << QByteArray() << false;
        QTest::newRow("status 000") << QByteArray("HTTP/1.1 000 \r\nContent-Length: 0\r\n\r\n") << false << false << true << 0
                                    << QByteArray() << false;
        // Two different Content-Length values fail the answer instead of one being chosen.
        QTest::newRow("conflicting lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello")
                                             << false << false << true << 200 << QByteArray() << false;
        QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false << false << true << 200
                                         << QByteArray() << false;
        // "0x4" is not read as a hex chunk size.
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x4\r\nWiki\r\n") << false
                                        << false << true << 200 << QByteArray() << false;
        // After the 2 announced bytes "Wi" the parser expects a line end and finds "ki", so it
        // fails with the body read so far.
        QTest::newRow("chunk longer than its size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nWiki\r\n0\r\n\r\n") << false << false << true << 200
            << QByteArray("Wi") << false;
        // A field line without a colon fails the head.
        QTest::newRow("field without colon") << QByteArray("HTTP/1.1 200 OK\r\nBroken\r\n\r\n") << false << false << true << 200
                                             << QByteArray() << false;
        // The row expects the default Limits to reject a head holding a single 71680-byte field.
        QTest::newRow("head too large") << QByteArray("HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n") << false
                                        << false << true << 200 << QByteArray() << false;
        // 300 short fields X-0 to X-299 make a head of only about 2.9 KB (7 bytes each plus 790
        // bytes of digits), so it is the field count and not the size that must fail it.
        QByteArray many = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 300; ++i) {
            many += "X-" + QByteArray::number(i) + ": 1\r\n";
        }
        QTest::newRow("too many fields") << many + "\r\n" << false << false << true << 200 << QByteArray() << false;
    }

    void readsAnswers()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, closed);
        QFETCH(bool, complete);
        QFETCH(bool, failed);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, keeps);
        // A fresh parser for each pass, so the whole and the bytewise reads cannot affect each
        // other.
        for (const bool bytewise : { false, true }) {
            HttpAnswerParser answer;
            if (bytewise) {
                for (const char c : raw) {
                    // Each byte goes in as its own one-byte view.
                    answer.feed(QByteArrayView(&c, 1));
                }
            } else {
                answer.feed(raw);
            }
            // The close comes after all the bytes, as the row's closed column describes.
            if (closed) {
                answer.peerClosed();
            }
            // Names the pass in a failure message, so a split-dependent bug shows which way the
            // bytes came.
            const char* how = bytewise ? "byte by byte" : "whole";
            QVERIFY2(answer.isComplete() == complete, how);
            QVERIFY2(answer.hasFailed() == failed, how);
            // The error text is non-empty exactly when the parser reports failure.
            QVERIFY2(failed == !answer.error().isEmpty(), how);
            // Status and body are compared only for answers that did not fail.
            if (!failed) {
                QCOMPARE(answer.statusCode(), status);
                QCOMPARE(answer.body(), body);
            }
            // Checked on every row: no failing row expects the connection to be kept.
            QVERIFY2(answer.keepsConnection() == keeps, how);
        }
    }

    // A body bound: an announced length past it fails at the head; a
    // chunked or close-delimited body fails once it grows past it. The head
    // stays readable, the body is let go.
    void boundsTheBody_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("tooLarge");
        // A length equal to the bound of 8 fits.
        QTest::newRow("length at the bound") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n12345678") << false;
        // A length of 9 fails already at the head, before any body byte arrives.
        QTest::newRow("length past the bound") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n") << true;
        // A length far past any bound is also reported as too large.
        QTest::newRow("huge length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999\r\n\r\n") << true;
        // 4 + 4 = 8 chunk bytes, exactly at the bound.
        QTest::newRow("chunks at the bound") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n1234\r\n4\r\n5678\r\n0\r\n\r\n")
                                             << false;
        // 4 + 5 = 9 chunk bytes: the second chunk takes the body past 8.
        QTest::newRow("chunks past the bound") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n1234\r\n5\r\n56789\r\n0\r\n\r\n")
                                               << true;
        // A close-delimited body of 9 bytes with status 500, which is why the status check below
        // also accepts 500.
        QTest::newRow("until close past the bound") << QByteArray("HTTP/1.1 500 Oops\r\n\r\n123456789") << true;
    }

    void boundsTheBody()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, tooLarge);
        for (const bool bytewise : { false, true }) {
            HttpAnswerParser::Limits limits;
            limits.bodyBytes = 8;
            HttpAnswerParser answer(limits);
            if (bytewise) {
                for (const char c : raw) {
                    answer.feed(QByteArrayView(&c, 1));
                }
            } else {
                answer.feed(raw);
            }
            // The close comes in every row: it ends the close-delimited one and follows an answer
            // that is already framed in the others.
            answer.peerClosed();
            QCOMPARE(answer.isTooLarge(), tooLarge);
            // An answer that is too large counts as failed and never as complete.
            QCOMPARE(answer.hasFailed(), tooLarge);
            QCOMPARE(answer.isComplete(), !tooLarge);
            QVERIFY(answer.statusCode() == 200 || answer.statusCode() == 500);
            QVERIFY(answer.body().size() <= 8);
        }
    }

    void keepsFieldsAsTheyCame()
    {
        HttpAnswerParser answer;
        // Two set-cookie fields that differ only in case, a field folded onto a line starting with
        // a space, and a length with no space after its colon.
        answer.feed("HTTP/1.1 200 Fine Thanks\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\nX-Folded: one\r\n two\r\nContent-Length:0\r\n\r\n");
        QVERIFY(answer.isComplete());
        QCOMPARE(answer.reasonPhrase(), QByteArray("Fine Thanks"));
        // Four fields: the duplicates stay apart and the folded line adds no field of its own.
        QCOMPARE(answer.headers().fields().size(), 4);
        // The second field keeps its lowercase name as it came.
        QCOMPARE(answer.headers().fields().at(1), HttpHeaders::Field("set-cookie", "b=2"));
        // Lookup ignores case and gives the first of the duplicates.
        QCOMPARE(answer.headers().value("SET-COOKIE"), QByteArray("a=1"));
        // The folded lines are joined with one space.
        QCOMPARE(answer.headers().value("x-folded"), QByteArray("one two"));
        QCOMPARE(answer.expectedBodySize(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHttpAnswerParser)
#include "test_http_answer_parser.moc"
