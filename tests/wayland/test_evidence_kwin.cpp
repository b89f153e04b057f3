// What the built app sends from a real KDE Plasma desktop on Wayland
// (headless kwin_wayland with XWayland, the app as a native Wayland client,
// the package's desktop entry installed with its Exec= naming the built
// executable, as KWin needs to let the app take screenshots). A person signs
// in, punches in, types into a native terminal, then leaves the input alone;
// the server's records must say so: activity above 0 while typing and lower
// after a quiet spell, the terminal as the application, pictures of the
// desktop that are not one flat colour, and an idle pause at the idle
// timeout (1 min), dated when the input stopped, while the app keeps the
// screen awake. When the app quits, its KWin script goes with it.
#include "support/headless_desktop.h"
#include "support/org_server.h"
#include "tracked_app.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav::test;

class TestEvidenceKWin : public QObject {
    Q_OBJECT

    static QString describe(const QJsonObject& shot)
    {
        return QStringLiteral("activity %1, idle %2 s, app \"%3\", window \"%4\"")
            .arg(shot.value(QStringLiteral("activityLevel")).toVariant().toString(),
                shot.value(QStringLiteral("idleTime")).toVariant().toString(), shot.value(QStringLiteral("appName")).toString(),
                shot.value(QStringLiteral("activeWindow")).toString());
    }

    // The package's desktop entry as installed, its command the executable under test.
    static bool writeAppEntry(const QString& path, QString* error)
    {
        QFile packaged(qEnvironmentVariable("RODODAV_SOURCE_DIR") + QStringLiteral("/packaging/linux/org.talvo.Rododav.desktop"));
        if (!packaged.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the package's desktop entry cannot be read");
            return false;
        }
        QString text = QString::fromUtf8(packaged.readAll());
        static const QRegularExpression exec(QStringLiteral("^Exec=/usr/bin/talvo-rododav$"), QRegularExpression::MultilineOption);
        if (!exec.match(text).hasMatch()) {
            *error = QStringLiteral("the package's desktop entry does not start /usr/bin/talvo-rododav by its absolute path");
            return false;
        }
        text.replace(exec, QStringLiteral("Exec=") + QFileInfo(QStringLiteral(RODODAV_APP_EXECUTABLE)).canonicalFilePath());
        QFile entry(path);
        if (!entry.open(QIODevice::WriteOnly) || entry.write(text.toUtf8()) < 0) {
            *error = QStringLiteral("the desktop entry cannot be written");
            return false;
        }
        return true;
    }

private slots:
    void tracksTrueEvidence()
    {
        QTemporaryDir files;
        const QString entry = files.filePath(QStringLiteral("org.talvo.Rododav.desktop"));
        QString error;
        QVERIFY2(writeAppEntry(entry, &error), qPrintable(error));
        HeadlessDesktop desktop(
            HeadlessDesktop::KWin, { .extension = false, .inputTool = QStringLiteral(RODODAV_FAKE_INPUT), .desktopEntries = { entry } });
        if (!desktop.start() && !desktop.unavailable().isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("headless KWin cannot run here: ") + desktop.unavailable()));
        }
        QVERIFY2(desktop.isRunning(), qPrintable(desktop.errorString()));
        OrgServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        {
            TrackedApp app(desktop, server, QStringLiteral("wayland"));
            QVERIFY2(app.start(), qPrintable(app.errorString()));

            // The app's window takes the focus as it maps.
            QString focused;
            QTRY_VERIFY2_WITH_TIMEOUT(app.send(QStringLiteral("focused"), &focused) && focused.section(u'|', 2).toLongLong() == app.pid(),
                qPrintable(QStringLiteral("in front: ") + focused + QStringLiteral("\n") + app.log()), 30000);
            QVERIFY2(app.signInAndPunchIn([](const QString&) {}), qPrintable(app.errorString()));
            // Punching in takes a picture at once.
            QTRY_VERIFY2_WITH_TIMEOUT(!app.screenshots().isEmpty(), qPrintable(app.log()), 30000);

            // A native terminal in front, typed into for a while.
            const QString typed = files.filePath(QStringLiteral("typed"));
            QVERIFY2(app.send(QStringLiteral("terminal ") + typed), qPrintable(app.errorString()));
            QVERIFY2(app.typeWords(6000), qPrintable(app.errorString()));
            QElapsedTimer quiet;
            quiet.start();
            const QDateTime inputStopped = QDateTime::currentDateTimeUtc();
            QVERIFY2(app.captureNow(), qPrintable(app.log()));
            QFile file(typed);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll().contains("word1 word2"), "the typing did not reach the terminal");

            const QJsonObject whileTyping = app.screenshots().last().toObject();
            QVERIFY2(whileTyping.value(QStringLiteral("appName")).toString().contains(QStringLiteral("weston-terminal")),
                qPrintable(describe(whileTyping)));
            QVERIFY2(whileTyping.value(QStringLiteral("activeWindow")).toString().contains(QStringLiteral("Terminal")),
                qPrintable(describe(whileTyping)));

            // A quiet spell.
            QTest::qWait(int(std::max<qint64>(0, 30000 - quiet.elapsed())));
            QVERIFY2(app.captureNow(), qPrintable(app.log()));
            const QJsonObject afterQuiet = app.screenshots().last().toObject();

            // Every picture shows the desktop, not a flat frame; they are kept to look at.
            const QString folder = QStringLiteral(RODODAV_BUILD_DIR "/screenshots/test_evidence_kwin");
            QDir().mkpath(folder);
            int number = 0;
            for (const QJsonValue& value : app.screenshots()) {
                const QImage picture = app.picture(value.toObject());
                QVERIFY2(!picture.isNull(), "a stored screenshot is no JPEG");
                picture.save(folder + QStringLiteral("/%1.png").arg(++number, 2, 10, QLatin1Char('0')));
                QVERIFY2(!TrackedApp::isUniform(picture),
                    qPrintable(QStringLiteral("a uniform picture was uploaded: ") + describe(value.toObject())));
            }

            // Activity above 0 while typing, falling with the idle time after.
            QVERIFY2(whileTyping.value(QStringLiteral("activityLevel")).toInt(-1) > 0, qPrintable(describe(whileTyping)));
            QVERIFY2(afterQuiet.value(QStringLiteral("activityLevel")).isDouble()
                    && afterQuiet.value(QStringLiteral("activityLevel")).toInt()
                        < whileTyping.value(QStringLiteral("activityLevel")).toInt(),
                qPrintable(describe(whileTyping) + QStringLiteral(" -> ") + describe(afterQuiet)));
            QVERIFY2(afterQuiet.value(QStringLiteral("idleTime")).toInt() >= 20, qPrintable(describe(afterQuiet)));

            // The idle pause at the timeout, dated at the start of the quiet
            // time, while the screen saver's inhibitor is held.
            QTRY_VERIFY2_WITH_TIMEOUT(!app.idlePause().isEmpty(), qPrintable(app.log()), 45000);
            QVERIFY2(app.log().contains(QStringLiteral("Sleep prevention enabled")), qPrintable(app.log()));
            const QDateTime idleSince
                = QDateTime::fromString(app.idlePause().value(QStringLiteral("idleSince")).toString(), Qt::ISODateWithMs);
            QVERIFY2(std::abs(idleSince.secsTo(inputStopped)) <= 10,
                qPrintable(QStringLiteral("idle since %1, input stopped %2")
                               .arg(idleSince.toString(Qt::ISODate), inputStopped.toString(Qt::ISODate))));
            // The app checks every 5 s: the pause comes at the timeout, not before.
            QVERIFY2(quiet.elapsed() >= 55000, qPrintable(QStringLiteral("paused %1 s after the last input").arg(quiet.elapsed() / 1000)));
            QString loaded;
            QVERIFY(app.send(QStringLiteral("script-loaded talvo-rododav-windows"), &loaded));
            QCOMPARE(loaded, QStringLiteral("true"));
        }
        // The app has quit: its script is unloaded.
        QString loaded;
        QTRY_VERIFY_WITH_TIMEOUT(
            desktop.command(QStringLiteral("script-loaded talvo-rododav-windows")) == QStringLiteral("ok false"), 10000);
    }
};

QTEST_GUILESS_MAIN(TestEvidenceKWin)
#include "test_evidence_kwin.moc"
