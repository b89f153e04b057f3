// The Linux installer backend, driven through a fake `pkexec` on PATH: the
// package path reaches apt-get as one argument, never through a shell.
#include "core/platform/installer/platform_installer_launcher.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;

class TestPkexecInstallerLauncher : public QObject {
    Q_OBJECT

    QTemporaryDir m_bin;
    QByteArray m_path;

    QString recorded() const
    {
        QFile file(m_bin.filePath(QStringLiteral("args")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        QFile script(m_bin.filePath(QStringLiteral("pkexec")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Written to a temporary name and renamed, so the test never reads half a file.
        script.write("#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.tmp\"\nmv \"$d/args.tmp\" \"$d/args\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    void startsAptGetWithThePathAsOneArgument()
    {
        PlatformInstallerLauncher launcher(QStringLiteral("linux"));
        QCOMPARE(launcher.installerKinds(), QStringList { QStringLiteral("deb") });
        const QString path = m_bin.filePath(QStringLiteral("x y;$(touch pwned)'`id`.deb"));
        test::await(launcher.launch(path, QStringLiteral("deb")));
        QDeadlineTimer deadline(10000);
        while (recorded().isEmpty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qSleep(20);
        }
        QCOMPARE(recorded(), QStringLiteral("apt-get\ninstall\n--yes\n") + path + QLatin1Char('\n'));
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(m_bin.filePath(QStringLiteral("pwned"))));
    }

    void refusesOtherKinds()
    {
        PlatformInstallerLauncher launcher(QStringLiteral("linux"));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, test::await(launcher.launch(m_bin.filePath(QStringLiteral("x.exe")), QStringLiteral("nsis"))));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(launcher.launch(QStringLiteral("relative.deb"), QStringLiteral("deb"))));
        // The kinds follow the launcher's platform, not the build's.
        PlatformInstallerLauncher windows(QStringLiteral("windows"));
        QCOMPARE(windows.installerKinds(), (QStringList { QStringLiteral("msix"), QStringLiteral("nsis") }));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, test::await(windows.launch(m_bin.filePath(QStringLiteral("x.deb")), QStringLiteral("deb"))));
    }
};

QTEST_GUILESS_MAIN(TestPkexecInstallerLauncher)
#include "test_pkexec_installer_launcher.moc"
