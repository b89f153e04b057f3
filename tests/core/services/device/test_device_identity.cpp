/*
 * Checks how DeviceIdentityService builds, saves and reuses a device identity. A fake system-info
 * object supplies hostname, user and version data, and a PreferenceStore on a temporary file holds
 * the device_id, device_name and device_trusted_map keys between runs. Each test builds its own
 * store and service and awaits load(), isTrustedFor() or markTrustedFor() through test::await. It
 * then reads the store back to see what was written. load() has to finish before current() or
 * toJson() may be used, and the static UUID and default-name helpers are tested without a service.
 */
#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/services/device/device_identity_service.h"
#include "core/storage/preference_store.h"
#include "support/await.h"
#include "support/fakes/fake_system_info.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QTest>

using namespace rododav;

namespace {
// The exact text that current() must throw before load(). It is compared byte for byte, so any
// change to the service's wording must be copied here.
const char kBeforeLoad[]
    = "DeviceIdentityService.current accessed before load(). Call await deviceIdentityServiceProvider.load() during app boot.";
} // namespace

class TestDeviceIdentity : public QObject {
    Q_OBJECT

private slots:
    // First run: the id and name are created and written to the store. Second run on the same
    // file: they are read back unchanged, while the hostname is read live again.
    void firstRunWritesSecondRunKeeps()
    {
        test::TempHome home;
        const QString file = home.file(QStringLiteral("prefs.json"));
        test::FakeSystemInfo system;
        system.host = QStringLiteral("DESK-7.local");
        QString firstId;
        {
            // The inner scope destroys this store and service before the second pair opens the
            // same file, so the second run can only see what reached disk.
            PreferenceStore preferences(file);
            DeviceIdentityService service(preferences, system);
            const DeviceIdentity identity = test::await(service.load());
            firstId = identity.id();
            QCOMPARE(preferences.getString(QStringLiteral("device_id")).value(), firstId);
            // The host "DESK-7.local" loses its ".local" suffix and is wrapped in parentheses
            // after the shared prefix, giving prefix + " (DESK-7)".
            QCOMPARE(preferences.getString(QStringLiteral("device_name")).value(), deviceNamePrefix() + QStringLiteral(" (DESK-7)"));
            QCOMPARE(identity.hostname(), QStringLiteral("DESK-7.local"));
            // "tester", "2.1.11" and "Test OS 1.0" are values the fake system info supplies unless
            // a test changes them.
            QCOMPARE(identity.username(), QStringLiteral("tester"));
            QCOMPARE(identity.platform(), platformLabel());
            QCOMPARE(identity.appVersion(), QStringLiteral("2.1.11"));
            QCOMPARE(identity.osVersion(), QStringLiteral("Test OS 1.0"));
            // QStringList comparison checks both the set of keys and their order.
            QCOMPARE(
                identity.toJson().keys(), QStringList({ "id", "name", "platform", "osVersion", "hostname", "username", "appVersion" }));
            QCOMPARE(service.toJson(), identity.toJson());
            // Awaiting flush makes sure the JSON file is complete before the scope ends and the
            // file is reopened.
            test::await(preferences.flush());
        }
        // Only the live hostname changes. The stored name keeps "DESK-7", so the name is not
        // rebuilt from the new host.
        system.host = QStringLiteral("RENAMED");
        PreferenceStore preferences(file);
        DeviceIdentityService service(preferences, system);
        const DeviceIdentity identity = test::await(service.load());
        QCOMPARE(identity.id(), firstId);
        QCOMPARE(identity.name(), deviceNamePrefix() + QStringLiteral(" (DESK-7)"));
        QCOMPARE(identity.hostname(), QStringLiteral("RENAMED"));
        // A second load() on an already loaded service yields an equal identity; the id is not
        // regenerated.
        QCOMPARE(test::await(service.load()), identity);
    }

    void currentBeforeLoadThrows()
    {
        test::TempHome home;
        test::FakeSystemInfo system;
        Container container;
        // Each time the container builds system info, it gets a copy of the local fake, so the
        // provider-built service reads fake data.
        container.overrideWith(systemInfoProvider, [&](Container&) { return std::make_unique<test::FakeSystemInfo>(system); });
        auto& service = container.read(deviceIdentityServiceProvider);
        QVERIFY(!service.isLoaded());
        // A try/catch is used instead of QVERIFY_THROWS_EXCEPTION so that the message text can be
        // compared as well as the type.
        try {
            service.current();
            QFAIL("current() did not throw");
        } catch (const std::logic_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QString::fromUtf8(kBeforeLoad));
        }
        // toJson() has the same before-load guard as current(); here only the exception type is
        // checked.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, service.toJson());
        test::await(service.load());
        QVERIFY(service.isLoaded());
        QCOMPARE(service.current().username(), QStringLiteral("tester"));
    }

    // An empty stored device_id counts as missing and is replaced with a fresh id, but the stored
    // name "My laptop" is kept as it is.
    void emptyStoredIdIsReplaced()
    {
        test::TempHome home;
        test::FakeSystemInfo system;
        PreferenceStore preferences(home.file(QStringLiteral("prefs.json")));
        test::await(preferences.setString(QStringLiteral("device_id"), QString()));
        test::await(preferences.setString(QStringLiteral("device_name"), QStringLiteral("My laptop")));
        DeviceIdentityService service(preferences, system);
        const DeviceIdentity identity = test::await(service.load());
        const QString id = identity.id();
        // Shape of a lowercase version-4 UUID string: 36 characters. Index 14 is the version digit
        // '4', and index 19 holds the variant digit, one of 8, 9, a or b.
        QCOMPARE(id.size(), 36);
        QCOMPARE(id.at(14), QLatin1Char('4'));
        QVERIFY(QStringLiteral("89ab").contains(id.at(19)));
        QCOMPARE(id, id.toLower());
        QCOMPARE(preferences.getString(QStringLiteral("device_id")).value(), id);
        QCOMPARE(identity.name(), QStringLiteral("My laptop"));
    }

    void uuidBits()
    {
        // All 0xFF bytes show the forced bits. Byte 6 becomes (0xFF & 0x0F) | 0x40 = 0x4F, giving
        // "4fff". Byte 8 becomes (0xFF & 0x3F) | 0x80 = 0xBF, giving "bfff". Every other byte
        // passes through unchanged.
        QCOMPARE(DeviceIdentityService::formatUuidV4(QByteArray(16, char(0xFF))), QStringLiteral("ffffffff-ffff-4fff-bfff-ffffffffffff"));
        QCOMPARE(DeviceIdentityService::formatUuidV4(QByteArray(16, '\0')), QStringLiteral("00000000-0000-4000-8000-000000000000"));
        // newUuid() uses fresh random bytes on each call, so two calls differ.
        QVERIFY(DeviceIdentityService::newUuid() != DeviceIdentityService::newUuid());
    }

    // Suffix rules for defaultDeviceName: surrounding spaces and every ".local" are removed from
    // the host. If the result is empty or "unknown-host", an em dash and the user are used
    // instead. If the user is also "unknown", only the prefix remains.
    void defaultName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("host with .local") << "DESK-7.local"
                                          << "ana"
                                          << " (DESK-7)";
        // Trimming and removing both ".local" parts turns " box.local.local " into "box".
        QTest::newRow("every .local removed") << " box.local.local "
                                              << "ana"
                                              << " (box)";
        QTest::newRow("unknown host") << "unknown-host"
                                      << "ana"
                                      << " \u2014 ana";
        QTest::newRow("only .local") << ".local"
                                     << "ana"
                                     << " \u2014 ana";
        QTest::newRow("nothing known") << "unknown-host"
                                       << "unknown"
                                       << "";
    }

    void defaultName()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, suffix);
        QCOMPARE(DeviceIdentityService::defaultDeviceName(host, user), deviceNamePrefix() + suffix);
    }

    // With no host and an empty environment, the identity falls back to "unknown-host" and
    // "unknown", and the name is then the bare prefix.
    void fallbacksWhenNothingCanBeRead()
    {
        test::TempHome home;
        test::FakeSystemInfo system;
        system.host.reset();
        system.environment.clear();
        PreferenceStore preferences(home.file(QStringLiteral("prefs.json")));
        DeviceIdentityService service(preferences, system);
        const DeviceIdentity identity = test::await(service.load());
        QCOMPARE(identity.hostname(), QStringLiteral("unknown-host"));
        QCOMPARE(identity.username(), QStringLiteral("unknown"));
        QCOMPARE(identity.name(), deviceNamePrefix());

        // USER wins over USERNAME for the identity.
        system.environment = { { QStringLiteral("USERNAME"), QStringLiteral("win") }, { QStringLiteral("USER"), QStringLiteral("ana") } };
        // A separate file, so no name saved by the first service is reused and the name is built
        // again from the new environment.
        PreferenceStore other(home.file(QStringLiteral("other.json")));
        QCOMPARE(test::await(DeviceIdentityService(other, system).load()).name(), deviceNamePrefix() + QStringLiteral(" \u2014 ana"));
    }

    void failingStoreFailsLoad()
    {
        test::FakeSystemInfo system;
        // No folder can be created under /proc, so the store fails. load() passes the
        // PreferenceStoreError on and leaves the service unloaded, so a later load() can try
        // again.
        PreferenceStore preferences(QStringLiteral("/proc/no-such-folder/prefs.json"));
        DeviceIdentityService service(preferences, system);
        QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, test::await(service.load()));
        QVERIFY(!service.isLoaded());
    }

    // The trusted map is stored as JSON text. Only a JSON true counts as trusted, while "yes", 1
    // and false do not. A list, broken JSON or a non-text value is logged and treated as an empty
    // map. Marking u3 keeps readable entries in their order and appends "u3":true, but it replaces
    // unreadable content with {"u3":true}.
    void trustedMap_data()
    {
        // An invalid QVariant leaves the key unwritten; a bool is stored with setBool and anything
        // else as a string.
        QTest::addColumn<QVariant>("stored"); // invalid: key missing
        QTest::addColumn<bool>("u1");
        QTest::addColumn<bool>("u2");
        QTest::addColumn<QString>("afterMarkingU3");
        QTest::addColumn<bool>("logsFailure");

        QTest::newRow("missing") << QVariant() << false << false << "{\"u3\":true}" << false;
        QTest::newRow("empty") << QVariant(QString()) << false << false << "{\"u3\":true}" << false;
        QTest::newRow("true and text") << QVariant(QStringLiteral("{\"u1\":true,\"u2\":\"yes\"}")) << true << false
                                       << "{\"u1\":true,\"u2\":\"yes\",\"u3\":true}" << false;
        QTest::newRow("false and number") << QVariant(QStringLiteral("{\"u1\":false,\"u2\":1}")) << false << false
                                          << "{\"u1\":false,\"u2\":1,\"u3\":true}" << false;
        QTest::newRow("list") << QVariant(QStringLiteral("[\"u1\"]")) << false << false << "{\"u3\":true}" << true;
        QTest::newRow("not json") << QVariant(QStringLiteral("{u1: true")) << false << false << "{\"u3\":true}" << true;
        QTest::newRow("not text") << QVariant(true) << false << false << "{\"u3\":true}" << true;
    }

    void trustedMap()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, u1);
        QFETCH(bool, u2);
        QFETCH(QString, afterMarkingU3);
        QFETCH(bool, logsFailure);
        test::TempHome home;
        test::FakeSystemInfo system;
        PreferenceStore preferences(home.file(QStringLiteral("prefs.json")));
        const QString key = QStringLiteral("device_trusted_map");
        if (stored.typeId() == QMetaType::Bool) {
            test::await(preferences.setBool(key, stored.toBool()));
        } else if (stored.isValid()) {
            test::await(preferences.setString(key, stored.toString()));
        }
        DeviceIdentityService service(preferences, system);
        // The capture starts after the store is seeded, so only the service's own log lines are
        // checked.
        test::LogCapture log;
        QCOMPARE(test::await(service.isTrustedFor(QStringLiteral("u1"))), u1);
        QCOMPARE(test::await(service.isTrustedFor(QStringLiteral("u2"))), u2);
        // containsPart matches the fixed prefix only, because the parse error text that follows it
        // is not fixed.
        QCOMPARE(log.containsPart(QStringLiteral("[DeviceIdentity] Failed to read trusted map: ")), logsFailure);
        test::await(service.markTrustedFor(QStringLiteral("u3")));
        QCOMPARE(preferences.getString(key).value(), afterMarkingU3);
        QVERIFY(test::await(service.isTrustedFor(QStringLiteral("u3"))));
    }

    // An empty user id is never trusted, even if the map holds a "" key, and marking it leaves the
    // stored text exactly as it was.
    void emptyUserIdChangesNothing()
    {
        test::TempHome home;
        test::FakeSystemInfo system;
        PreferenceStore preferences(home.file(QStringLiteral("prefs.json")));
        test::await(preferences.setString(QStringLiteral("device_trusted_map"), QStringLiteral("{\"\":true}")));
        DeviceIdentityService service(preferences, system);
        QVERIFY(!test::await(service.isTrustedFor(QString())));
        test::await(service.markTrustedFor(QString()));
        QCOMPARE(preferences.getString(QStringLiteral("device_trusted_map")).value(), QStringLiteral("{\"\":true}"));
    }
};

// The tests run without a GUI but still need QCoreApplication's event loop, because test::await
// waits on asynchronous tasks.
QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_device_identity.moc"
