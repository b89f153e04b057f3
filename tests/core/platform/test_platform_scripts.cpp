// The parts of the Windows backends that run anywhere: the PowerShell script
// texts and output parsers, driven through a fake `powershell` on PATH, the
// capture size rule, the tick arithmetic, and the child-process time-out.
#include "support/await.h"
#include "support/temp_home.h"

#include "core/platform/foreground_window/powershell_foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/process/child_process.h"
#include "core/platform/screen_capture/powershell_screen_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;

class TestPlatformScripts : public QObject {
    Q_OBJECT

    QTemporaryDir m_bin;
    QByteArray m_path;

    void writeFakePowerShell(const QByteArray& body)
    {
        QFile script(m_bin.filePath(QStringLiteral("powershell")));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n" + body + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString recordedArguments() const
    {
        QFile file(m_bin.filePath(QStringLiteral("args")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    void targetSize_data()
    {
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("one full-HD screen") << QSize(1920, 1080) << QSize(1920, 1080);
        QTest::newRow("two side by side keep their size") << QSize(3840, 1080) << QSize(3840, 1080);
        QTest::newRow("three side by side") << QSize(5760, 1080) << QSize(3840, 720);
        QTest::newRow("4K") << QSize(3840, 2160) << QSize(1920, 1080);
        QTest::newRow("QHD by height") << QSize(2560, 1440) << QSize(1920, 1080);
        QTest::newRow("portrait: 607.5 rounds to even 608") << QSize(2160, 3840) << QSize(608, 1080);
        QTest::newRow("narrow: 4.5 rounds to even 4") << QSize(16, 3840) << QSize(4, 1080);
        QTest::newRow("wide and tall") << QSize(4000, 1090) << QSize(3840, 1046);
        QTest::newRow("small laptop") << QSize(1366, 768) << QSize(1366, 768);
    }
    void targetSize()
    {
        QFETCH(QSize, desktop);
        QFETCH(QSize, stored);
        QCOMPARE(captureTargetSize(desktop), stored);
    }

    void ticks_data()
    {
        QTest::addColumn<quint32>("now");
        QTest::addColumn<quint32>("lastInput");
        QTest::addColumn<quint32>("elapsed");
        QTest::newRow("plain") << 10'500u << 10'000u << 500u;
        QTest::newRow("input this instant") << 77u << 77u << 0u;
        QTest::newRow("counter wrapped since the input") << 100u << 0xFFFFFF00u << 356u;
        QTest::newRow("just before the wrap") << 0xFFFFFFFFu << 0xFFFFF000u << 4095u;
    }
    void ticks()
    {
        QFETCH(quint32, now);
        QFETCH(quint32, lastInput);
        QFETCH(quint32, elapsed);
        QCOMPARE(elapsedTicks(now, lastInput), elapsed);
    }

    void foregroundOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<qint64>("pid"); // -1: none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("no owner") << "||\r\n"
                                  << true << qint64(-1) << ""
                                  << "";
        QTest::newRow("plain") << "4242|chrome|Inbox - Mail\r\n"
                               << true << qint64(4242) << "chrome"
                               << "Inbox - Mail";
        QTest::newRow("title keeps its bars") << "7|Code|a | b | c" << true << qint64(7) << "Code"
                                              << "a | b | c";
        QTest::newRow("parts trimmed") << " 12 | notepad |  notes.txt  " << true << qint64(12) << "notepad"
                                       << "notes.txt";
        QTest::newRow("id not a number") << "x|app|t" << true << qint64(-1) << "app"
                                         << "t";
        QTest::newRow("two parts") << "12|chrome" << false << qint64(-1) << ""
                                   << "";
        QTest::newRow("empty") << "  \r\n"
                               << false << qint64(-1) << ""
                               << "";
    }
    void foregroundOutput()
    {
        QFETCH(QString, output);
        QFETCH(bool, usable);
        QFETCH(qint64, pid);
        QFETCH(QString, name);
        QFETCH(QString, title);
        const auto window = PowerShellForegroundWindowSource::parseOutput(output);
        QCOMPARE(window.has_value(), usable);
        if (window) {
            QCOMPARE(window->processId.value_or(-1), pid);
            QCOMPARE(window->processName, name);
            QCOMPARE(window->title, title);
        }
    }

    void foregroundThroughPowerShell()
    {
        writeFakePowerShell("echo '4242|Code.exe|main.cpp | rododav'");
        PowerShellForegroundWindowSource source;
        const auto window = test::await(source.foregroundWindow());
        QVERIFY(window);
        QCOMPARE(window->processId.value_or(-1), 4242);
        QCOMPARE(window->processName, QStringLiteral("Code.exe"));
        QCOMPARE(window->title, QStringLiteral("main.cpp | rododav"));
        const QString args = recordedArguments();
        QVERIFY(args.startsWith(QStringLiteral("-NoProfile\n-NonInteractive\n-Command\n")));
        QVERIFY(args.contains(QStringLiteral("GetForegroundWindow")));
        QVERIFY(args.contains(QStringLiteral("-Namespace Temp -Name Win32Fg")));
    }

    void foregroundFailedExitChangesNothing()
    {
        writeFakePowerShell("echo '1|x|y'; exit 3");
        PowerShellForegroundWindowSource source;
        QVERIFY(!test::await(source.foregroundWindow()));
    }

    void childOverrunningItsTimeOutIsKilled()
    {
        const QString pidFile = m_bin.filePath(QStringLiteral("pid"));
        QStringList args { QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pidFile) };
        bool threw = false;
        try {
            test::await(runChildProcess(QStringLiteral("sh"), args, std::chrono::milliseconds(300)));
        } catch (const ChildProcessError& error) {
            threw = true;
            QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("killed")));
        }
        QVERIFY(threw);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pid = file.readAll().trimmed();
        QVERIFY(!pid.isEmpty());
        QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)), "the child still runs");
    }

    void childThatCannotStart()
    {
        QVERIFY_THROWS_EXCEPTION(
            ChildProcessError, test::await(runChildProcess(QStringLiteral("/nonexistent/tool"), {}, std::chrono::seconds(1))));
    }

    void captureScriptText()
    {
        const QString script = PowerShellScreenCapture::script(true, 70, QStringLiteral("C:\\Users\\o'neil\\shot.jpg"));
        QVERIFY(script.contains(QStringLiteral("$blur = $true; $quality = 70; $path = 'C:\\Users\\o''neil\\shot.jpg';")));
        QVERIFY(script.contains(QStringLiteral("$width -gt 3840 -or $height -gt 1080")));
        QVERIFY(script.contains(QStringLiteral("@(64, 36), @(32, 18), @(16, 9)")));
        QVERIFY(script.contains(QStringLiteral("HighQualityBicubic")));
        QVERIFY(script.contains(QStringLiteral("Encoder]::Quality, [long]$quality")));
        QVERIFY(PowerShellScreenCapture::script(false, 20, QStringLiteral("p")).contains(QStringLiteral("$blur = $false; $quality = 20;")));
        const QStringList args = PowerShellScreenCapture::arguments(script);
        QCOMPARE(args.mid(0, 5), (QStringList { "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command" }));
    }

    void captureThroughPowerShell()
    {
        test::TempHome home;
        const QString folder = home.file(QStringLiteral("private/screenshots"));
        // The fake writes the JPEG where the script's $path says.
        writeFakePowerShell("path=$(printf '%s' \"$6\" | sed -n \"s/.*\\$path = '\\([^']*\\)'.*/\\1/p\")\n"
                            "printf 'JPEGDATA' > \"$path\"");
        PowerShellScreenCapture capture(folder);
        const QByteArray bytes = test::await(capture.captureJpeg(false, 70));
        QCOMPARE(bytes, QByteArrayLiteral("JPEGDATA"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList()); // read, then deleted
        QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
            QFileDevice::Permissions());
        QVERIFY(recordedArguments().contains(QStringLiteral("$path = '") + folder + QLatin1Char('/')));
    }

    void captureErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind"); // ScreenCaptureError::Kind
        QTest::addColumn<QString>("detail");
        QTest::newRow("script failed") << QByteArray("echo 'Access denied' >&2; exit 1") << int(ScreenCaptureError::Kind::ProgramFailed)
                                       << "Access denied";
        QTest::newRow("no file written") << QByteArray("exit 0") << int(ScreenCaptureError::Kind::FileMissing) << "no file was written";
    }
    void captureErrors()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        test::TempHome home;
        writeFakePowerShell(body);
        PowerShellScreenCapture capture(home.file(QStringLiteral("shots")));
        try {
            test::await(capture.captureJpeg(true, 50));
            QFAIL("no error");
        } catch (const ScreenCaptureError& error) {
            QCOMPARE(int(error.kind()), kind);
            QCOMPARE(error.detail(), detail);
        }
    }
};

QTEST_GUILESS_MAIN(TestPlatformScripts)
#include "test_platform_scripts.moc"
