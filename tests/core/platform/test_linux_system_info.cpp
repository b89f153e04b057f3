#include "core/container/container.h"
#include "core/platform/backends.h"
#include "core/platform/system_info/linux/linux_system_info.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

#include <ctime>

using namespace rododav;

class TestLinuxSystemInfo : public QObject {
    Q_OBJECT

private slots:
    void providerNeedsABackend()
    {
        Container bare;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, bare.read(systemInfoProvider));
        Container installed;
        installPlatformBackends(installed);
        QVERIFY(dynamic_cast<LinuxSystemInfo*>(&installed.read(systemInfoProvider)));
    }

    void machineIdNeverLeavesRaw()
    {
        LinuxSystemInfo system;
        QFile file(QStringLiteral("/etc/machine-id"));
        if (!file.open(QIODevice::ReadOnly)) {
            QSKIP("no /etc/machine-id here");
        }
        const QString raw = QString::fromLatin1(file.readAll().trimmed());
        const auto id = system.machineId();
        QVERIFY(id.has_value());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(*id).hasMatch());
        QVERIFY(!id->contains(raw));
        QCOMPARE(system.machineId(), id);
        QCOMPARE(*id, SystemInfo::appSpecificMachineId(raw.toLatin1() + "\n"));
        QVERIFY(SystemInfo::appSpecificMachineId("a") != SystemInfo::appSpecificMachineId("b"));
    }

    void readsTheMachine()
    {
        LinuxSystemInfo system;
        QCOMPARE(system.hostName().value_or(QString()), QSysInfo::machineHostName());
        QVERIFY(!system.osVersion().isEmpty());
        QVERIFY(system.logicalCpuCores() >= 1);
        QCOMPARE(system.cpuFamily(), QStringLiteral("x64"));
        QVERIFY(!system.localeName().isEmpty());
        QVERIFY(system.totalMemoryBytes().value_or(0) > 64 * 1024 * 1024);
        const qint64 resident = system.processResidentMemoryBytes().value_or(0);
        QVERIFY(resident > 1024 * 1024);
        QVERIFY(resident < system.totalMemoryBytes().value());
        const auto interfaces = system.networkInterfaces();
        QVERIFY(interfaces.has_value());
        for (const NetworkInterfaceInfo& interface : *interfaces) {
            QVERIFY(!interface.addresses.isEmpty());
            QVERIFY(!interface.addresses.contains(QStringLiteral("127.0.0.1")));
            QVERIFY(!interface.addresses.contains(QStringLiteral("::1")));
        }
        qputenv("RODODAV_TEST_VARIABLE", "v");
        QCOMPARE(system.environmentVariable(QStringLiteral("RODODAV_TEST_VARIABLE")), std::optional<QString>(QStringLiteral("v")));
        QCOMPARE(system.environmentVariable(QStringLiteral("RODODAV_UNSET_VARIABLE")), std::nullopt);
    }

    void timeZoneIsTheIanaId()
    {
        const QByteArray previous = qgetenv("TZ");
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        QCOMPARE(LinuxSystemInfo().timeZoneId(), QStringLiteral("Asia/Kolkata"));
        qputenv("TZ", previous);
        tzset();
    }
};

QTEST_GUILESS_MAIN(TestLinuxSystemInfo)
#include "test_linux_system_info.moc"
