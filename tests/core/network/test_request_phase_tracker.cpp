/*
 * Checks RequestPhaseTracker and ConnectionSlots. RequestPhaseTracker places one reply in a phase
 * (queued, connecting, sending, receiving, done) from its progress signals, and from the limit for
 * that phase it derives a deadline and a time-out kind. ConnectionSlots caps the connections per
 * origin. Each tracker row starts a tracker at time 0, replays a short event script through
 * play(), and compares phase, deadline and kind. It then probes expired() one millisecond before
 * the deadline and at it. The answer-bound test adds a fourth limit on the whole answer, counted
 * from the end of the request, and the deadline becomes the earlier of that and the idle limit.
 */
#include "core/network/connection_slots.h"
#include "core/network/request_phase_tracker.h"

#include <QTest>
#include <QUrl>

using namespace rododav;
using namespace std::chrono_literals;
using Phase = RequestPhaseTracker::Phase;

// QTest columns of these enum types need them registered as metatypes, or addColumn and QFETCH
// will not compile.
Q_DECLARE_METATYPE(HttpErrorKind)
Q_DECLARE_METATYPE(Phase)

namespace {
// One reply's progress signals as a script: "q" queued at 0 (all the
// origin's connections busy), "f" a connection free for it, "c" socket
// connecting, "e" encrypted, "u<sent>" upload progress, "s" request sent,
// "r" answer bytes; each at the time after "@".
void play(RequestPhaseTracker& tracker, const QString& script, qint64 bodySize)
{
    // Tokens are split on spaces with empties dropped, so an empty script plays nothing and leaves
    // the tracker as start(0) left it.
    for (const QString& event : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = event.split(QLatin1Char('@'));
        const QString what = parts.value(0);
        // A token without "@" gives an empty second part, which toLongLong reads as 0; "q" has no
        // time and ignores it anyway.
        const qint64 at = parts.value(1).toLongLong();
        if (what == QLatin1String("q")) {
            // Restarting at 0 with false as the second argument is what the rows below see as the
            // queued phase.
            tracker.start(0, false);
        } else if (what == QLatin1String("f")) {
            tracker.connectionFree(at);
        } else if (what == QLatin1String("c")) {
            tracker.socketStartedConnecting(at);
        } else if (what == QLatin1String("e")) {
            tracker.encrypted(at);
        } else if (what.startsWith(QLatin1Char('u'))) {
            // The number after "u" is the bytes sent so far, set against bodySize to tell whether
            // the whole body is out.
            tracker.uploadProgress(at, what.mid(1).toLongLong(), bodySize);
        } else if (what == QLatin1String("s")) {
            tracker.requestSent(at);
        } else if (what == QLatin1String("r")) {
            tracker.responseProgress(at);
        }
    }
}
} // namespace

class TestRequestPhaseTracker : public QObject {
    Q_OBJECT

private slots:
    void tellsThePhasesApart_data()
    {
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<QString>("script");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<qint64>("deadline");
        QTest::addColumn<HttpErrorKind>("kind");

        // Time-outs: connect 100, send 200, receive 300; started at 0.
        QTest::newRow("nothing yet: connecting") << qint64(0) << "" << Phase::connecting << qint64(100) << HttpErrorKind::connectTimeout;
        // A socket starting at 40 moves the connect limit to 40 + 100 = 140.
        QTest::newRow("fresh socket restarts the connect limit")
            << qint64(0) << "c@40" << Phase::connecting << qint64(140) << HttpErrorKind::connectTimeout;
        QTest::newRow("get sent: receiving") << qint64(0) << "c@5 s@20" << Phase::receiving << qint64(320) << HttpErrorKind::receiveTimeout;
        QTest::newRow("tls up, no body: receiving")
            << qint64(0) << "e@30" << Phase::receiving << qint64(330) << HttpErrorKind::receiveTimeout;
        // With a body, encryption at 30 begins sending, so the send limit gives 30 + 200 = 230;
        // without one (the row above) the receive limit gives 330.
        QTest::newRow("tls up with a body: sending")
            << qint64(1000) << "e@30" << Phase::sending << qint64(230) << HttpErrorKind::sendTimeout;
        // Each upload report restarts the send limit: the last one, at 120, gives 320.
        QTest::newRow("upload chunks restart the send limit")
            << qint64(1000) << "u100@50 u400@120" << Phase::sending << qint64(320) << HttpErrorKind::sendTimeout;
        // requestSent at 60 restarts the send limit to 260 but the phase stays sending, since only
        // 100 of 1000 bytes are out.
        QTest::newRow("sent early while the body still goes: sending")
            << qint64(1000) << "u100@50 s@60" << Phase::sending << qint64(260) << HttpErrorKind::sendTimeout;
        // Once the reported bytes reach bodySize the phase turns to receiving, timed from that
        // report: 90 + 300 = 390.
        QTest::newRow("whole body out: receiving")
            << qint64(1000) << "u400@50 u1000@90" << Phase::receiving << qint64(390) << HttpErrorKind::receiveTimeout;
        // The last answer bytes at 250 set 250 + 300 = 550.
        QTest::newRow("answer bytes restart the receive limit")
            << qint64(0) << "s@10 r@200 r@250" << Phase::receiving << qint64(550) << HttpErrorKind::receiveTimeout;
        // A queued reply gets the connect limit from its start (0 + 100) but reports
        // connectionWait, not connectTimeout.
        QTest::newRow("queued: the wait is bounded like connecting, and is no verdict on the server")
            << qint64(0) << "q" << Phase::queued << qint64(100) << HttpErrorKind::connectionWait;
        // A connection freed at 5000 starts connecting then, so the deadline is 5000 + 100.
        QTest::newRow("queued, then a connection frees: connecting from then")
            << qint64(0) << "q f@5000" << Phase::connecting << qint64(5100) << HttpErrorKind::connectTimeout;
        QTest::newRow("queued, then the stack connects: connecting from then")
            << qint64(0) << "q c@700" << Phase::connecting << qint64(800) << HttpErrorKind::connectTimeout;
        // Sending straight from the queue skips connecting: 900 + 300 = 1200.
        QTest::newRow("queued, then sent on a reused connection: receiving")
            << qint64(0) << "q s@900" << Phase::receiving << qint64(1200) << HttpErrorKind::receiveTimeout;
        // connectionFree counts only while queued; here the socket at 10 keeps the deadline at
        // 110.
        QTest::newRow("a late free after connecting changes nothing")
            << qint64(0) << "c@10 f@50" << Phase::connecting << qint64(110) << HttpErrorKind::connectTimeout;
        // After answer bytes at 20, the upload report at 30 moves neither phase nor deadline, so
        // 20 + 300 = 320 holds.
        QTest::newRow("late upload report after the answer began stays receiving")
            << qint64(1000) << "u1000@10 r@20 u1000@30" << Phase::receiving << qint64(320) << HttpErrorKind::receiveTimeout;
    }

    void tellsThePhasesApart()
    {
        QFETCH(qint64, bodySize);
        QFETCH(QString, script);
        QFETCH(Phase, phase);
        QFETCH(qint64, deadline);
        QFETCH(HttpErrorKind, kind);

        // Limits are connect, send and receive, in that order.
        RequestPhaseTracker tracker({ 100ms, 200ms, 300ms }, bodySize);
        tracker.start(0);
        play(tracker, script, bodySize);
        QCOMPARE(tracker.phase(), phase);
        QCOMPARE(tracker.deadline(), std::optional<qint64>(deadline));
        QCOMPARE(tracker.timeoutKind(), kind);
        // expired() is true from the deadline on, so the millisecond before must not count.
        QVERIFY(!tracker.expired(deadline - 1));
        QVERIFY(tracker.expired(deadline));
    }

    // Time-outs: connect 100, send 200, receive 300 between bytes, the whole
    // answer within 1000 of the end of the request.
    void anAnswerIsBoundAsAWhole_data()
    {
        QTest::addColumn<qint64>("receive");
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("deadline");

        // The idle limit 10 + 300 = 310 comes before the whole limit 10 + 1000 = 1010.
        QTest::newRow("quiet: the idle limit comes first") << qint64(300) << "s@10" << qint64(310);
        // Bytes at 900 would push the idle limit to 1200, so the earlier whole limit 1010 wins.
        QTest::newRow("steady bytes: the whole limit holds") << qint64(300) << "s@10 r@300 r@600 r@900" << qint64(1010);
        QTest::newRow("late bytes near the end: still the whole limit") << qint64(300) << "s@10 r@950" << qint64(1010);
        // The request ends at 400, so the whole limit is 1400 even though the last bytes at 1300
        // would allow 1600.
        QTest::newRow("from the end of the request, not its start") << qint64(300) << "c@5 s@400 r@700 r@1000 r@1300" << qint64(1400);
        // Without a body, the encryption at 30 counts as the end of the request: 30 + 1000 = 1030.
        QTest::newRow("tls up without a body: from then") << qint64(300) << "e@30 r@200 r@450 r@800" << qint64(1030);
        // A receive limit of 0 disables the idle limit, which leaves 10 + 1000.
        QTest::newRow("no idle limit: the whole one alone") << qint64(0) << "s@10 r@500" << qint64(1010);
    }

    void anAnswerIsBoundAsAWhole()
    {
        QFETCH(qint64, receive);
        QFETCH(QString, script);
        QFETCH(qint64, deadline);

        // The fourth value is the limit on the whole answer.
        RequestPhaseTracker tracker({ 100ms, 200ms, std::chrono::milliseconds(receive), 1000ms }, 0);
        tracker.start(0);
        play(tracker, script, 0);
        QCOMPARE(tracker.phase(), Phase::receiving);
        QCOMPARE(tracker.deadline(), std::optional<qint64>(deadline));
        QCOMPARE(tracker.timeoutKind(), HttpErrorKind::receiveTimeout);
        QVERIFY(!tracker.expired(deadline - 1));
        QVERIFY(tracker.expired(deadline));
        // Without an answer limit only the idle one counts, as before.
        RequestPhaseTracker idleOnly({ 100ms, 200ms, 300ms }, 0);
        idleOnly.start(0);
        play(idleOnly, "s@10 r@300 r@600 r@900", 0);
        // With only three limits, the last bytes at 900 alone decide: 900 + 300.
        QCOMPARE(idleOnly.deadline(), std::optional<qint64>(1200));
    }

    void zeroLimitAndFinishedRequestNeverExpire()
    {
        // A zero connect limit gives no deadline while connecting.
        RequestPhaseTracker tracker({ 0ms, 0ms, 300ms }, 0);
        tracker.start(0);
        QCOMPARE(tracker.deadline(), std::nullopt);
        QVERIFY(!tracker.expired(1'000'000));
        RequestPhaseTracker queued({ 100ms, 0ms, 0ms }, 0);
        queued.start(0, false);
        QCOMPARE(queued.phase(), Phase::queued);
        QCOMPARE(queued.deadline(), std::optional<qint64>(100)); // as long as a connect may take
        // Queued with a zero connect limit, the reply has no deadline either.
        RequestPhaseTracker unbounded({ 0ms, 0ms, 300ms }, 0);
        unbounded.start(0, false);
        QCOMPARE(unbounded.deadline(), std::nullopt);
        // The receive limit still applies once the request is out: 10 + 300.
        tracker.requestSent(10);
        QCOMPARE(tracker.deadline(), std::optional<qint64>(310));
        // After finished() there is no deadline, and later progress cannot take the tracker out of
        // done.
        tracker.finished();
        QCOMPARE(tracker.deadline(), std::nullopt);
        tracker.responseProgress(400);
        QCOMPARE(tracker.phase(), Phase::done);
    }

    // The manager's queue per origin: oldest first, at most `perOrigin`
    // connections each.
    void connectionSlotsAdmitInOrderPerOrigin()
    {
        // Two connections per origin.
        ConnectionSlots connections(2);
        QStringList admitted;
        auto enter = [&](const QString& origin, const QString& name) {
            // The callback runs only when a waiting entry is admitted later, so the list records
            // the order of late admissions.
            return connections.enter(origin, [&admitted, name] { admitted.append(name); });
        };
        const auto a1 = enter("http://a:80", "a1");
        const auto a2 = enter("http://a:80", "a2");
        const auto a3 = enter("http://a:80", "a3");
        const auto a4 = enter("http://a:80", "a4");
        const auto b1 = enter("http://b:80", "b1");
        // The first two entries for each origin are admitted at once; a3 and a4 wait.
        QVERIFY(connections.isAdmitted(a1) && connections.isAdmitted(a2) && connections.isAdmitted(b1));
        QVERIFY(!connections.isAdmitted(a3) && !connections.isAdmitted(a4));

        connections.leave(b1); // another origin frees nothing here
        QCOMPARE(admitted, QStringList {});
        connections.leave(a4); // a waiting request gives up
        // Freeing a2 admits the oldest entry still waiting, a3, since a4 has already left.
        connections.leave(a2);
        QCOMPARE(admitted, QStringList { "a3" });
        QVERIFY(connections.isAdmitted(a3));
        connections.leave(a2); // twice: no effect
        // a1 and a3 are active.
        QCOMPARE(connections.activeCount("http://a:80"), 2);
        connections.leave(a1);
        connections.leave(a3);
        QCOMPARE(connections.activeCount("http://a:80"), 0);
        QCOMPARE(admitted, QStringList { "a3" }); // a request admitted at once is never called back

        // originOf keeps scheme, host and port and drops the path; an https URL without a port
        // gets 443.
        QCOMPARE(ConnectionSlots::originOf(QUrl("http://127.0.0.1:4600/api/x")), QStringLiteral("http://127.0.0.1:4600"));
        QCOMPARE(ConnectionSlots::originOf(QUrl("https://example.test/x")), QStringLiteral("https://example.test:443"));
    }
};

QTEST_GUILESS_MAIN(TestRequestPhaseTracker)
#include "test_request_phase_tracker.moc"
