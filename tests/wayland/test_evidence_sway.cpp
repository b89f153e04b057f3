// What the built app sends from a real wlroots compositor (sway, headless,
// the app a native Wayland client as Qt runs there with its Wayland plugin).
// A person signs in, punches in, types into a native terminal, then leaves
// the input alone; the server's records must say so: activity above 0 while
// typing and lower after a quiet spell, the terminal as the application,
// pictures of the desktop that are not one flat colour, and an idle pause at
// the idle timeout (1 min), dated when the input stopped. What sway cannot
// tell (the process behind a window, single key presses) says so.
#include "support/headless_desktop.h"
#include "support/org_server.h"
#include "tracked_app.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav::test;

class TestEvidenceSway : public QObject {
    Q_OBJECT

    static QString describe(const QJsonObject& shot)
    {
        return QStringLiteral("activity %1, idle %2 s, app \"%3\", window \"%4\"")
            .arg(shot.value(QStringLiteral("activityLevel")).toVariant().toString(),
                shot.value(QStringLiteral("idleTime")).toVariant().toString(), shot.value(QStringLiteral("appName")).toString(),
                shot.value(QStringLiteral("activeWindow")).toString());
    }

private slots:
    void tracksTrueEvidence()
    {
        HeadlessDesktop desktop(HeadlessDesktop::Sway);
        if (!desktop.start() && !desktop.unavailable().isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("headless sway cannot run here: ") + desktop.unavailable()));
        }
        QVERIFY2(desktop.isRunning(), qPrintable(desktop.errorString()));
        OrgServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TrackedApp app(desktop, server, QStringLiteral("wayland"));
        QVERIFY2(app.start(), qPrintable(app.errorString()));

        // The app's window takes the focus as it maps.
        QString focused;
        QTRY_VERIFY2_WITH_TIMEOUT(app.send(QStringLiteral("focused"), &focused) && focused.section(u'|', 3).toLongLong() == app.pid(),
            qPrintable(QStringLiteral("in front: ") + focused + QStringLiteral("\n") + app.log()), 30000);
        QVERIFY2(app.signInAndPunchIn([](const QString&) {}), qPrintable(app.errorString()));
        // Punching in takes a picture at once.
        QTRY_VERIFY2_WITH_TIMEOUT(!app.screenshots().isEmpty(), qPrintable(app.log()), 30000);

        // A native terminal in front, typed into for a while.
        QTemporaryDir files;
        // The terminal runs as the desktop's user: it may pass through to its file.
        QFile::setPermissions(files.path(), QFile::permissions(files.path()) | QFile::ExeOther | QFile::ExeGroup);
        const QString typed = files.filePath(QStringLiteral("typed"));
        QVERIFY2(app.send(QStringLiteral("foot ") + typed), qPrintable(app.errorString()));
        QVERIFY2(app.typeWords(6000), qPrintable(app.errorString()));
        QElapsedTimer quiet;
        quiet.start();
        const QDateTime inputStopped = QDateTime::currentDateTimeUtc();
        QVERIFY2(app.captureNow(), qPrintable(app.log()));
        QFile file(typed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains("word1 word2"), "the typing did not reach the terminal");

        const QJsonObject whileTyping = app.screenshots().last().toObject();
        QVERIFY2(whileTyping.value(QStringLiteral("activityLevel")).toInt(-1) > 0, qPrintable(describe(whileTyping)));
        QCOMPARE(whileTyping.value(QStringLiteral("appName")).toString(), QStringLiteral("foot"));

        // A quiet spell: the activity falls with the idle time.
        QTest::qWait(int(std::max<qint64>(0, 25000 - quiet.elapsed())));
        QVERIFY2(app.captureNow(), qPrintable(app.log()));
        const QJsonObject afterQuiet = app.screenshots().last().toObject();
        QVERIFY2(afterQuiet.value(QStringLiteral("activityLevel")).isDouble()
                && afterQuiet.value(QStringLiteral("activityLevel")).toInt() < whileTyping.value(QStringLiteral("activityLevel")).toInt(),
            qPrintable(describe(whileTyping) + QStringLiteral(" -> ") + describe(afterQuiet)));
        QVERIFY2(afterQuiet.value(QStringLiteral("idleTime")).toInt() >= 20, qPrintable(describe(afterQuiet)));

        // Every picture shows the desktop, not a flat frame; each is kept to look at.
        const QString folder = QStringLiteral(RODODAV_BUILD_DIR "/screenshots/test_evidence_sway");
        QDir().mkpath(folder);
        int index = 0;
        for (const QJsonValue& value : app.screenshots()) {
            const QImage picture = app.picture(value.toObject());
            QVERIFY2(!picture.isNull(), "a stored screenshot is no JPEG");
            picture.save(QStringLiteral("%1/uploaded-%2.png").arg(folder).arg(++index));
            QVERIFY2(!TrackedApp::isUniform(picture),
                qPrintable(QStringLiteral("a uniform picture was uploaded: ") + describe(value.toObject())));
        }

        // The idle pause at the timeout, dated at the start of the quiet time.
        QTRY_VERIFY2_WITH_TIMEOUT(!app.idlePause().isEmpty(), qPrintable(app.log()), 75000);
        const QDateTime idleSince = QDateTime::fromString(app.idlePause().value(QStringLiteral("idleSince")).toString(), Qt::ISODateWithMs);
        QVERIFY2(std::abs(idleSince.secsTo(inputStopped)) <= 10,
            qPrintable(QStringLiteral("idle since %1, input stopped %2")
                           .arg(idleSince.toString(Qt::ISODate), inputStopped.toString(Qt::ISODate))));
        // The app checks every 5 s: the pause comes at the timeout, not before.
        QVERIFY2(quiet.elapsed() >= 55000, qPrintable(QStringLiteral("paused %1 s after the last input").arg(quiet.elapsed() / 1000)));

        // What works said so at the start of tracking, and what sway cannot tell said why.
        const QString log = app.log();
        for (const char* line : { "Idle detection: working", "Window in front: working", "Screenshots: working",
                 "Busiest program: not available", "Input counts: not available" }) {
            QVERIFY2(log.contains(QStringLiteral("[Evidence] ") + QLatin1String(line)),
                qPrintable(QStringLiteral("no \"%1\" line in:\n").arg(QLatin1String(line)) + log));
        }
    }
};

QTEST_GUILESS_MAIN(TestEvidenceSway)
#include "test_evidence_sway.moc"
