// The Debian package as a person gets it: CPack builds it from this build
// folder (as scripts/package does), the package's own checks pass (lintian,
// the desktop entry and metainfo validators), its files are what the app
// needs and nothing more, and its executable, unpacked into a throw-away root
// (dpkg -x), starts under Xvfb with an empty home and maps its window under
// the desktop entry's name, while everything it loads comes from a package
// its dependencies bring in. Then the update path on real packages: the
// bundled server, over HTTPS, offers the same binaries packaged at a higher
// version, signed with the development key; the app's updater checks,
// verifies, downloads and starts the installer, a stand-in `pkexec` on PATH
// that checks it was handed the package the server signed.
#include "core/config/endpoints.h"
#include "core/platform/installer/platform_installer_launcher.h"
#include "core/services/desktop/tray_service.h"
#include "core/services/updates/auto_update_service.h"
#include "core/storage/preference_store.h"
#include "support/await.h"
#include "support/fakes/fake_tray_icon.h"
#include "support/org_server.h"
#include "support/process_tree.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"
#include "support/xvfb_server.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include "support/x11_windows.h"

using namespace rododav;
using namespace rododav::test;

namespace {

struct Run {
    int code = -1;
    QString output; // standard output and error
};

// scripts/sanitize says how much slower its build runs (packing its far
// larger executable above all); the tools get that much more time there.
int slowdown()
{
    bool ok = false;
    const int factor = qEnvironmentVariableIntValue("RODODAV_TEST_SLOWDOWN", &ok);
    return ok && factor > 1 ? factor : 1;
}

Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
{
    timeoutMs *= slowdown();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        result.output = program + QStringLiteral(": ") + process.errorString();
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? QString::fromLatin1(hash.result().toHex()) : QString();
}

// "a (>= 1), b | c" -> {{a}, {b, c}}: names without versions or architectures.
QList<QStringList> dependencyGroups(const QString& field)
{
    QList<QStringList> groups;
    for (const QString& group : field.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList names;
        for (QString name : group.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            name = name.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
            if (!name.isEmpty()) {
                names << name;
            }
        }
        if (!names.isEmpty()) {
            groups << names;
        }
    }
    return groups;
}

// Every installed package the given dependencies bring in, following
// Depends and Pre-Depends (every installed alternative, virtual packages
// through their providers), and the essential ones every system has.
QSet<QString> dependencyClosure(const QString& depends)
{
    const Run query = run(QStringLiteral("dpkg-query"),
        { QStringLiteral("-W"),
            QStringLiteral("-f=${Package}\\t${db:Status-Abbrev}\\t${Depends}, ${Pre-Depends}\\t${Provides}\\t${Essential}\\n") });
    QStringList essential;
    QMap<QString, QString> dependsOf;
    QMap<QString, QStringList> providers;
    for (const QString& line : query.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 5 || !fields.at(1).startsWith(QLatin1String("ii"))) {
            continue;
        }
        if (fields.at(4) == QLatin1String("yes")) {
            essential << fields.at(0);
        }
        dependsOf.insert(fields.at(0), fields.at(2));
        providers[fields.at(0)] << fields.at(0);
        for (const QStringList& provided : dependencyGroups(fields.at(3))) {
            providers[provided.first()] << fields.at(0);
        }
    }
    QSet<QString> closure;
    QStringList pending;
    auto reach = [&](const QString& field) {
        for (const QStringList& group : dependencyGroups(field)) {
            for (const QString& name : group) {
                for (const QString& package : providers.value(name)) {
                    if (!closure.contains(package)) {
                        closure.insert(package);
                        pending << package;
                    }
                }
            }
        }
    };
    reach(depends + QStringLiteral(", ") + essential.join(QStringLiteral(", ")));
    while (!pending.isEmpty()) {
        reach(dependsOf.value(pending.takeLast()));
    }
    return closure;
}

// The files a process has mapped (libraries, plugins, fonts), outside `except`.
QStringList mappedFiles(qint64 pid, const QString& except)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QSet<QString> files;
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            const QString path = slash < 0 ? QString() : QString::fromUtf8(line.mid(slash)).trimmed();
            if (!path.isEmpty() && !path.endsWith(QLatin1String("(deleted)")) && !path.startsWith(except)) {
                files.insert(path);
            }
        }
    }
    return files.values();
}

// The packages owning `files` (by dpkg's own list); with merged /usr a
// library mapped from /usr/lib may be listed under /lib. Unowned files
// (caches the system writes) are left out.
QMap<QString, QString> ownersOf(const QStringList& files)
{
    QMap<QString, QString> owners;
    auto ask = [&](const QStringList& paths) {
        const Run answer = run(QStringLiteral("dpkg"), QStringList { QStringLiteral("-S") } + paths);
        for (const QString& line : answer.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype at = line.indexOf(QLatin1String(": /"));
            if (at < 0 || line.startsWith(QLatin1String("diversion"))) {
                continue;
            }
            const QString package = line.left(at).section(QLatin1Char(','), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
            owners.insert(line.mid(at + 2), package);
        }
    };
    ask(files);
    QStringList merged;
    for (const QString& file : files) {
        if (!owners.contains(file) && file.startsWith(QLatin1String("/usr/"))) {
            merged << file.mid(4);
        }
    }
    if (!merged.isEmpty()) {
        ask(merged);
        for (const QString& file : merged) {
            if (owners.contains(file)) {
                owners.insert(QStringLiteral("/usr") + file, owners.take(file));
            }
        }
    }
    return owners;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_package; // the build's version
    QString m_raised; // the same binaries as version 2.1.12
    QString m_root; // m_package unpacked

    // As scripts/package runs it, into a folder of the suite's own; a
    // version and a compression of the test's choosing when given.
    QString packageInto(const QString& folder, const QString& version = {}, const QString& compression = {})
    {
        QStringList arguments { QStringLiteral("--config"), QStringLiteral(RODODAV_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
            folder };
        if (!version.isEmpty()) {
            arguments << QStringLiteral("-R") << version;
        }
        if (!compression.isEmpty()) {
            arguments << QStringLiteral("-D") << QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=") + compression;
        }
        const Run cpack = run(QStringLiteral("cpack"), arguments, 240000);
        const QStringList debs = QDir(folder).entryList({ QStringLiteral("*.deb") }, QDir::Files);
        if (cpack.code != 0 || debs.size() != 1) {
            qWarning().noquote() << cpack.output;
            return {};
        }
        return QDir(folder).filePath(debs.first());
    }

    QString field(const QString& deb, const QString& name)
    {
        return run(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), deb, name }).output.trimmed();
    }

private slots:
    void initTestCase()
    {
        for (const char* tool : { "cpack", "dpkg-deb", "dpkg-shlibdeps", "dpkg-query", "lintian", "desktop-file-validate", "appstreamcli",
                 "dbus-run-session", "sha256sum" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup installs it): the package cannot be built or checked")
                                     .arg(QString::fromLatin1(tool))));
            }
        }
        QVERIFY(m_work.isValid());
        m_package = packageInto(m_work.filePath(QStringLiteral("build")));
        QVERIFY2(!m_package.isEmpty(), "cpack built no package");
        m_root = m_work.filePath(QStringLiteral("root"));
        const Run unpack = run(QStringLiteral("dpkg"), { QStringLiteral("-x"), m_package, m_root });
        QVERIFY2(unpack.code == 0, qPrintable(unpack.output));
    }

    void controlFields()
    {
        QCOMPARE(QFileInfo(m_package).fileName(), QStringLiteral("talvo-rododav_%1_amd64.deb").arg(appVersion()));
        QCOMPARE(field(m_package, QStringLiteral("Package")), QStringLiteral("talvo-rododav"));
        QCOMPARE(field(m_package, QStringLiteral("Version")), appVersion());
        QCOMPARE(field(m_package, QStringLiteral("Architecture")), QStringLiteral("amd64"));
        QCOMPARE(field(m_package, QStringLiteral("Suggests")), QStringLiteral("ffmpeg"));
        const QString depends = field(m_package, QStringLiteral("Depends"));
        QSet<QString> names;
        for (const QStringList& group : dependencyGroups(depends)) {
            names.unite(QSet<QString>(group.begin(), group.end()));
        }
        // From the binary (dpkg-shlibdeps), and what the app opens at run time
        // (named here, since the build machine may lack them: the Secret
        // Service library, which the keychain library opens, holds the
        // session's tokens).
        for (const char* expected : { "libc6", "libqt6core6", "libqt6quick6", "libqt6svg6", "libsodium23", "libx11-6",
                 "qml6-module-qtquick-controls", "qml6-module-qtquick-shapes", "qml6-module-qtqml-workerscript", "libsecret-1-0" }) {
            QVERIFY2(names.contains(QString::fromLatin1(expected)), qPrintable(expected + QStringLiteral(" missing from ") + depends));
        }
    }

    // What the app needs at run time, and nothing else (no headers, static
    // libraries, test suites or build files).
    void filesAreWhatTheAppNeeds()
    {
        QStringList files;
        QDirIterator it(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << QDir(m_root).relativeFilePath(it.next());
        }
        files.sort();
        QStringList expected { QStringLiteral("usr/bin/talvo-rododav"), QStringLiteral("usr/share/applications/org.talvo.Rododav.desktop"),
            QStringLiteral("usr/share/doc/talvo-rododav/changelog.gz"), QStringLiteral("usr/share/doc/talvo-rododav/copyright"),
            QStringLiteral("usr/share/icons/hicolor/scalable/apps/org.talvo.Rododav.svg"),
            QStringLiteral("usr/share/man/man1/talvo-rododav.1.gz"), QStringLiteral("usr/share/metainfo/org.talvo.Rododav.metainfo.xml"),
            QStringLiteral("usr/share/gnome-shell/extensions/focused-window@talvo-rododav.org/extension.js"),
            QStringLiteral("usr/share/gnome-shell/extensions/focused-window@talvo-rododav.org/metadata.json") };
        const QList<int> sizes { 16, 22, 24, 32, 48, 64, 128, 256, 512 };
        for (int size : sizes) {
            expected << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/org.talvo.Rododav.png").arg(size);
        }
        for (const char* state : { "idle", "paused", "tracking" }) {
            expected << QStringLiteral("usr/share/talvo-rododav/assets/tray_%1.ico").arg(QString::fromLatin1(state));
        }
        expected.sort();
        QCOMPARE(files, expected);
        for (int size : sizes) {
            const QImage icon(QDir(m_root).filePath(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/org.talvo.Rododav.png").arg(size)));
            QCOMPARE(icon.size(), QSize(size, size));
        }
        QVERIFY(QFileInfo(QDir(m_root).filePath(QStringLiteral("usr/bin/talvo-rododav"))).isExecutable());

        // GNOME Shell loads an extension only from the folder named by its
        // uuid, and only for the shell versions it names.
        QFile metadata(
            QDir(m_root).filePath(QStringLiteral("usr/share/gnome-shell/extensions/focused-window@talvo-rododav.org/metadata.json")));
        QVERIFY(metadata.open(QIODevice::ReadOnly));
        const QJsonObject extension = QJsonDocument::fromJson(metadata.readAll()).object();
        QCOMPARE(extension.value(QStringLiteral("uuid")).toString(), QStringLiteral("focused-window@talvo-rododav.org"));
        QVERIFY(extension.value(QStringLiteral("shell-version")).toArray().contains(QStringLiteral("43")));

        // The installed tray finds its pictures from the executable's folder.
        FakeTrayIcon tray;
        TrayService service(tray, {}, QDir(m_root).filePath(QStringLiteral("usr/bin")));
        QCOMPARE(service._iconPathForState(TrayState::tracking),
            QDir(m_root).filePath(QStringLiteral("usr/share/talvo-rododav/assets/tray_tracking.ico")));
    }

    void validatorsAndLintianFindNoError()
    {
        const Run desktop = run(QStringLiteral("desktop-file-validate"),
            { QDir(m_root).filePath(QStringLiteral("usr/share/applications/org.talvo.Rododav.desktop")) });
        QVERIFY2(desktop.code == 0 && desktop.output.trimmed().isEmpty(), qPrintable(desktop.output));
        const Run metainfo = run(QStringLiteral("appstreamcli"),
            { QStringLiteral("validate"), QStringLiteral("--no-net"),
                QDir(m_root).filePath(QStringLiteral("usr/share/metainfo/org.talvo.Rododav.metainfo.xml")) });
        QVERIFY2(metainfo.code == 0, qPrintable(metainfo.output));
        const Run lintian
            = run(QStringLiteral("lintian"), { QStringLiteral("--tag-display-limit"), QStringLiteral("0"), m_package }, 300000);
        QVERIFY2(lintian.code >= 0, qPrintable(lintian.output));
        const QStringList findings = lintian.output.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^[EW]: ")));
        QVERIFY2(findings.isEmpty(), qPrintable(lintian.output));
    }

    // The unpacked executable, with an empty home and no server: its window
    // maps under the desktop entry's name, and every library and plugin it
    // has loaded belongs to a package its dependencies bring in. Fonts are
    // left out: fontconfig picks among whatever the machine has installed
    // (the bundled ones stand in only for families it lacks).
    void unpackedExecutableShowsItsWindow()
    {
        XvfbServer xvfb(QSize(1280, 1024));
        QVERIFY2(xvfb.isRunning(), qPrintable(xvfb.error()));
        Display* display = XOpenDisplay(xvfb.display().toLatin1().constData());
        QVERIFY(display);
        XSetErrorHandler(&x11::ignoreVanishedWindows);

        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        environment.insert("XDG_RUNTIME_DIR", home.path());
        environment.insert("DISPLAY", xvfb.display());
        for (const char* name : { "RODODAV_API_ENDPOINT", "RODODAV_SOCKET_ENDPOINT", "RODODAV_UPDATE_ENDPOINT", "RODODAV_PORTAL_URL" }) {
            environment.insert(name, "http://127.0.0.1:9"); // nobody listens on port 9
        }
        environment.insert("RODODAV_IP_ECHO_URL", "http://127.0.0.1:9/ip");
        for (const char* name : { "QT_PLUGIN_PATH", "QML_IMPORT_PATH", "QML2_IMPORT_PATH", "LD_LIBRARY_PATH" }) {
            environment.remove(QString::fromLatin1(name));
        }

        // A session bus of its own, so it meets no other suite's instance.
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(
            QStringLiteral("dbus-run-session"), { QStringLiteral("--"), QDir(m_root).filePath(QStringLiteral("usr/bin/talvo-rododav")) });
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
        // A failed check leaves nothing running.
        const auto stop = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                for (qint64 pid : descendantsNamed(app.processId(), QStringLiteral("talvo-rododav"))) {
                    ::kill(pid_t(pid), SIGKILL);
                }
                app.kill();
                app.waitForFinished(5000);
            }
        });

        std::optional<x11::MappedWindow> window;
        QElapsedTimer waited;
        waited.start();
        while (!window && waited.elapsed() < 60000 && app.state() == QProcess::Running) {
            QTest::qWait(100);
            window = x11::findMapped(display, QStringLiteral("Talvo Rododav"));
        }
        const QString output = QString::fromUtf8(app.readAll());
        QVERIFY2(window, qPrintable(QStringLiteral("no window titled \"Talvo Rododav\" was mapped:\n") + output));
        QCOMPARE(window->geometry.size(), QSize(380, 680));

        // Its identity on the desktop (X11 has no property for the desktop
        // file's name): WM_CLASS matches the entry's StartupWMClass, and the
        // window carries the app's icon.
        QFile entry(QDir(m_root).filePath(QStringLiteral("usr/share/applications/org.talvo.Rododav.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString entryText = QString::fromUtf8(entry.readAll());
        QVERIFY(entryText.contains(QStringLiteral("\nStartupWMClass=talvo-rododav\n")));
        QVERIFY(entryText.contains(QStringLiteral("\nIcon=org.talvo.Rododav\n")));
        QCOMPARE(x11::wmClass(display, window->id).value(0), QStringLiteral("talvo-rododav"));
        // The icon is looked up once the first page is drawn, so it may come
        // a moment after the window maps.
        QByteArray icon;
        QTRY_VERIFY_WITH_TIMEOUT(
            (icon = x11::property(display, window->id, "_NET_WM_ICON", XA_CARDINAL)).size() > int(2 * sizeof(long)), 15000);
        QVERIFY(reinterpret_cast<const long*>(icon.constData())[0] >= 16); // width of the first picture

        const QList<qint64> pids = descendantsNamed(app.processId(), QStringLiteral("talvo-rododav"));
        QCOMPARE(pids.size(), 1);
        const QStringList files = mappedFiles(pids.first(), m_root);
        const QMap<QString, QString> owners = ownersOf(files);
        QVERIFY2(owners.size() > 20, qPrintable(files.join(QLatin1Char('\n'))));
        const QSet<QString> brought = dependencyClosure(field(m_package, QStringLiteral("Depends")));
        QStringList missing;
        for (auto it = owners.begin(); it != owners.end(); ++it) {
            if (!brought.contains(it.value()) && !it.key().startsWith(QLatin1String("/usr/share/fonts/"))) {
                missing << it.value() + QStringLiteral(" (") + it.key() + QLatin1Char(')');
            }
        }
        QVERIFY2(
            missing.isEmpty(), qPrintable(QStringLiteral("loaded, but no dependency brings it in: ") + missing.join(QStringLiteral(", "))));

        ::kill(pid_t(pids.first()), SIGTERM);
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 0);
        XCloseDisplay(display);
    }

    // The update path on real packages. The raised package is the same
    // binaries under a higher version (no second build; gzip, the quicker to
    // make): the updater's checks are about the file it is handed.
    void updatesToAPackageTheServerSigned()
    {
        m_raised = packageInto(m_work.filePath(QStringLiteral("raised")), QStringLiteral("2.1.12"), QStringLiteral("gzip"));
        QVERIFY(!m_raised.isEmpty());
        QCOMPARE(QFileInfo(m_raised).fileName(), QStringLiteral("talvo-rododav_2.1.12_amd64.deb"));
        QCOMPARE(field(m_raised, QStringLiteral("Version")), QStringLiteral("2.1.12"));
        const QString digest = sha256Of(m_raised);

        const TestCertificates certificates;
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        OrgServer server({ QStringLiteral("--update-tls-cert"), certificates.serverCertificatePath(), QStringLiteral("--update-tls-key"),
            certificates.serverKeyPath() });
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.updateOrigin().startsWith(QStringLiteral("https://")));
        server.control("POST", QStringLiteral("/update"), QJsonObject { { "version", "2.1.12" }, { "installerPath", m_raised } });

        // The stand-in installer: records how it was called, and whether the
        // file is the raised package, byte for byte what the server signed.
        QTemporaryDir bin;
        const QString record = bin.filePath(QStringLiteral("record"));
        QFile script(bin.filePath(QStringLiteral("pkexec")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral(
            "#!/bin/sh\n"
            "{ printf '%s\\n' \"$@\"\n"
            "  if [ \"$(sha256sum < \"$4\" | cut -d' ' -f1)\" = '%1' ] &&\n"
            "     [ \"$(dpkg-deb -f \"$4\" Package Version | tr '\\n' ' ')\" = 'Package: talvo-rododav Version: 2.1.12 ' ]; then\n"
            "    echo verified; else echo 'not the signed package'; fi\n"
            "} > '%2.tmp' && mv '%2.tmp' '%2'\n")
                         .arg(digest, record)
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

        // The app's updater as the build makes it, pointed where scripts/run
        // points it, with the platform's installer launcher.
        TempHome home;
        qputenv("RODODAV_UPDATE_ENDPOINT", server.updateOrigin().toUtf8());
        qputenv("RODODAV_UPDATE_CA_FILE", certificates.caCertificatePath().toUtf8());
        AutoUpdateOptions options = AutoUpdateOptions::fromBuild();
        qunsetenv("RODODAV_UPDATE_CA_FILE");
        qunsetenv("RODODAV_UPDATE_ENDPOINT");
        if (!options.tlsConfiguration) {
            qputenv("PATH", path);
            QSKIP("built with RODODAV_UPDATE_CA_FILE_SETTING off (a Release build): the test authority cannot be trusted");
        }
        options.downloadParentFolder = home.file(QStringLiteral("updates"));
        PreferenceStore preferences(home.file(QStringLiteral("preferences.json")));
        PlatformInstallerLauncher launcher(QStringLiteral("linux"));
        QStringList exits;
        AutoUpdateHooks hooks;
        hooks.closeDatabase = []() -> QCoro::Task<> { co_return; };
        hooks.exitProcess = [&exits](int code, bool orderly) { exits << QStringLiteral("%1 %2").arg(code).arg(orderly); };
        AutoUpdateService updates(preferences, launcher, options, hooks);

        const std::optional<UpdateInfo> offered = await(updates.checkForUpdate());
        QVERIFY2(offered, qPrintable(updates.lastError()));
        QCOMPARE(offered->version(), QStringLiteral("2.1.12"));
        QCOMPARE(offered->installerKind(), QStringLiteral("deb"));
        QCOMPARE(offered->sizeBytes(), std::optional<qint64>(QFileInfo(m_raised).size()));
        QCOMPARE(offered->sha256(), std::optional<QString>(digest));

        await(updates.downloadAndInstall());
        QCOMPARE(updates.state(), UpdateState::ready);
        QDeadlineTimer deadline(20000);
        while (!QFile::exists(record) && !deadline.hasExpired()) {
            QTest::qWait(50);
        }
        qputenv("PATH", path);
        QFile recorded(record);
        QVERIFY2(recorded.open(QIODevice::ReadOnly), "the installer was not started");
        const QStringList lines = QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.mid(0, 3), (QStringList { "apt-get", "install", "--yes" }));
        QCOMPARE(QFileInfo(lines.at(3)).fileName(), QStringLiteral("talvo-tracker-2.1.12.deb"));
        QVERIFY(lines.at(3).startsWith(options.downloadParentFolder + QLatin1Char('/')));
        QCOMPARE(lines.at(4), QStringLiteral("verified"));
        QTRY_COMPARE(exits, QStringList { "0 1" });

        const QJsonArray requests = server.control("GET", QStringLiteral("/requests")).value("requests").toArray();
        QStringList served;
        for (const QJsonValue& request : requests) {
            if (request.toObject().value("port").toString() == QLatin1String("updates")) {
                served << request.toObject().value("path").toString() + QLatin1Char(' ')
                        + QString::number(request.toObject().value("status").toInt());
            }
        }
        QCOMPARE(served, (QStringList { "/desktop/updates/latest.json 200", "/desktop/updates/files/talvo-tracker-2.1.12.deb 200" }));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
