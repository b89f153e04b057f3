// What the built app sends from a Wayland desktop that offers none of the
// interfaces the evidence needs (weston, the app on XWayland as most Qt apps
// run there): every facility says "not available" once at tracking start,
// and nothing false reaches the server: no picture at all (XWayland's root
// window is black), so no activity figure of 100 or idle time of 0 with it,
// no application name made up, no idle pause.
#include "support/headless_desktop.h"
#include "support/org_server.h"
#include "tracked_app.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace rododav::test;

class TestEvidenceWeston : public QObject {
    Q_OBJECT

private slots:
    void sendsNothingFalse()
    {
        HeadlessDesktop desktop(HeadlessDesktop::Weston);
        if (!desktop.start() && !desktop.unavailable().isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("weston cannot run here: ") + desktop.unavailable()));
        }
        QVERIFY2(desktop.isRunning(), qPrintable(desktop.errorString()));
        OrgServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TrackedApp app(desktop, server, QStringLiteral("xcb"));
        QVERIFY2(app.start(), qPrintable(app.errorString()));
        QTest::qWait(3000); // the window mapped and given the keyboard
        QVERIFY2(app.signInAndPunchIn([](const QString&) {}), qPrintable(app.errorString()));

        // Input into the app's window, then the organisation asks for a
        // capture now, twice (each may give no picture: that is the point).
        QVERIFY(app.send(QStringLiteral("key Tab")));
        QTest::qWait(2000);
        app.captureNow(6000);
        app.captureNow(6000);

        // No picture (none could be taken), so no figures ride with one.
        const QJsonArray shots = app.screenshots();
        QVERIFY2(shots.isEmpty(),
            qPrintable(QStringLiteral("%1 screenshots were uploaded, the first with activity %2, idle %3, app \"%4\"")
                           .arg(shots.size())
                           .arg(shots.first().toObject().value(QStringLiteral("activityLevel")).toVariant().toString(),
                               shots.first().toObject().value(QStringLiteral("idleTime")).toVariant().toString(),
                               shots.first().toObject().value(QStringLiteral("appName")).toString())));
        // The session runs on, unpaused: an unknown idle time pauses nothing.
        const QJsonObject entry = app.entry();
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
        QVERIFY(entry.value(QStringLiteral("pauseHistory")).toArray().isEmpty());
        QVERIFY(app.running());

        // Each facility said so once at the start of tracking.
        const QString log = app.log();
        for (const char* facility : { "Idle detection", "Input counts", "Window in front", "Busiest program", "Screenshots" }) {
            const QRegularExpression line(QStringLiteral("\\[Evidence\\] %1: not available").arg(QLatin1String(facility)));
            QVERIFY2(line.match(log).hasMatch(),
                qPrintable(QStringLiteral("no \"%1: not available\" line in:\n").arg(QLatin1String(facility)) + log));
        }
        const QRegularExpression working(
            QStringLiteral("\\[Evidence\\] (?!Keep awake)[^:\\n]*: working[^\\n]*"), QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!working.match(log).hasMatch(), qPrintable(QStringLiteral("claims to work: ") + working.match(log).captured()));
    }
};

QTEST_GUILESS_MAIN(TestEvidenceWeston)
#include "test_evidence_weston.moc"
