// What the built app sends from a real GNOME on Wayland (headless
// gnome-shell with XWayland, the screenshot portal, the focused-window
// extension enabled in the profile, the portal's "Allow" already in the
// profile's permission store), run once with Qt on XWayland and once as a
// native Wayland client. A person signs in, punches in, types into a native
// terminal, then leaves the input alone; the server's records must say so:
// activity above 0 while typing and lower after a quiet spell, the terminal
// as the application, pictures of the desktop that are not one flat colour,
// and an idle pause at the idle timeout (1 min), dated when the input stopped.
#include "support/headless_desktop.h"
#include "support/org_server.h"
#include "tracked_app.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav::test;

class TestEvidenceGnome : public QObject {
    Q_OBJECT

    QString m_shots;

    static QString describe(const QJsonObject& shot)
    {
        return QStringLiteral("activity %1, idle %2 s, app \"%3\", window \"%4\"")
            .arg(shot.value(QStringLiteral("activityLevel")).toVariant().toString(),
                shot.value(QStringLiteral("idleTime")).toVariant().toString(), shot.value(QStringLiteral("appName")).toString(),
                shot.value(QStringLiteral("activeWindow")).toString());
    }

private slots:
    void tracksTrueEvidence_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("xwayland") << QStringLiteral("xcb");
        QTest::newRow("wayland") << QStringLiteral("wayland");
    }

    void tracksTrueEvidence()
    {
        QFETCH(QString, platform);
        HeadlessDesktop desktop(HeadlessDesktop::Gnome, { .extension = true, .screenshotGrant = true });
        if (!desktop.start() && !desktop.unavailable().isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("headless GNOME Shell cannot run here: ") + desktop.unavailable()));
        }
        QVERIFY2(desktop.isRunning(), qPrintable(desktop.errorString()));
        OrgServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TrackedApp app(desktop, server, platform);
        QVERIFY2(app.start(), qPrintable(app.errorString()));

        const QString folder
            = QStringLiteral(RODODAV_BUILD_DIR "/screenshots/test_evidence_gnome/") + QString::fromLatin1(QTest::currentDataTag());
        QDir().mkpath(folder);
        const auto onScreen
            = [&](const QString& name) { desktop.command(QStringLiteral("debug-shot ") + folder + u'/' + name + QStringLiteral(".png")); };

        // The app's window takes the focus as it maps.
        QString focused;
        QTRY_VERIFY2_WITH_TIMEOUT(app.send(QStringLiteral("focused"), &focused) && focused.section(u'|', 3).toLongLong() == app.pid(),
            qPrintable(QStringLiteral("in front: ") + focused + QStringLiteral("\n") + app.log()), 30000);
        QVERIFY2(app.signInAndPunchIn(onScreen), qPrintable(app.errorString()));
        // Punching in takes a picture at once.
        QTRY_VERIFY2_WITH_TIMEOUT(!app.screenshots().isEmpty(), qPrintable(app.log()), 30000);

        // A native terminal in front, typed into for a while.
        QTemporaryDir files;
        const QString typed = files.filePath(QStringLiteral("typed"));
        QVERIFY(app.send(QStringLiteral("foot ") + typed));
        QVERIFY2(app.typeWords(12000), qPrintable(app.errorString()));
        QElapsedTimer quiet;
        quiet.start();
        const QDateTime inputStopped = QDateTime::currentDateTimeUtc();
        onScreen(QStringLiteral("04-typing"));
        QVERIFY2(app.captureNow(), qPrintable(app.log()));
        QFile file(typed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains("word1 word2"), "the typing did not reach the terminal");

        const QJsonObject whileTyping = app.screenshots().last().toObject();
        QVERIFY2(whileTyping.value(QStringLiteral("activityLevel")).toInt(-1) > 0, qPrintable(describe(whileTyping)));
        QVERIFY2(whileTyping.value(QStringLiteral("appName")).toString().contains(QStringLiteral("foot"), Qt::CaseInsensitive),
            qPrintable(describe(whileTyping)));

        // A quiet spell: the activity falls with the idle time.
        QTest::qWait(int(std::max<qint64>(0, 30000 - quiet.elapsed())));
        QVERIFY2(app.captureNow(), qPrintable(app.log()));
        const QJsonObject afterQuiet = app.screenshots().last().toObject();
        QVERIFY2(afterQuiet.value(QStringLiteral("activityLevel")).isDouble()
                && afterQuiet.value(QStringLiteral("activityLevel")).toInt() < whileTyping.value(QStringLiteral("activityLevel")).toInt(),
            qPrintable(describe(whileTyping) + QStringLiteral(" -> ") + describe(afterQuiet)));
        QVERIFY2(afterQuiet.value(QStringLiteral("idleTime")).toInt() >= 20, qPrintable(describe(afterQuiet)));

        // Every picture shows the desktop, not a flat frame.
        for (const QJsonValue& value : app.screenshots()) {
            const QImage picture = app.picture(value.toObject());
            QVERIFY2(!picture.isNull(), "a stored screenshot is no JPEG");
            QVERIFY2(!TrackedApp::isUniform(picture),
                qPrintable(QStringLiteral("a uniform picture was uploaded: ") + describe(value.toObject())));
        }

        // The idle pause at the timeout, dated at the start of the quiet time.
        QTRY_VERIFY2_WITH_TIMEOUT(!app.idlePause().isEmpty(), qPrintable(app.log()), 75000);
        onScreen(QStringLiteral("05-idle-paused"));
        const QDateTime idleSince = QDateTime::fromString(app.idlePause().value(QStringLiteral("idleSince")).toString(), Qt::ISODateWithMs);
        QVERIFY2(std::abs(idleSince.secsTo(inputStopped)) <= 10,
            qPrintable(QStringLiteral("idle since %1, input stopped %2")
                           .arg(idleSince.toString(Qt::ISODate), inputStopped.toString(Qt::ISODate))));
        // The app checks every 5 s: the pause comes at the timeout, not before.
        QVERIFY2(quiet.elapsed() >= 55000, qPrintable(QStringLiteral("paused %1 s after the last input").arg(quiet.elapsed() / 1000)));
    }
};

QTEST_GUILESS_MAIN(TestEvidenceGnome)
#include "test_evidence_gnome.moc"
