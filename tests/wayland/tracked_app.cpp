#include "tracked_app.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

namespace rododav::test {

namespace {
    // Long enough for a wizard step's fade to end before the next key.
    constexpr int kWizardPauseMs = 700;
} // namespace

TrackedApp::TrackedApp(HeadlessDesktop& desktop, OrgServer& server, QString platform)
    : m_desktop(desktop), m_server(server), m_platform(std::move(platform))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
}

TrackedApp::~TrackedApp()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString TrackedApp::log()
{
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}

bool TrackedApp::start()
{
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary home");
        return false;
    }
    const QString data = m_home.filePath(QStringLiteral("data"));
    // The shortest idle timeout the settings offer and "Application Usage"
    // on, as a person would set them.
    const QString appData = data + QStringLiteral("/Talvo/Talvo Rododav");
    QDir().mkpath(appData);
    QFile preferences(appData + QStringLiteral("/preferences.json"));
    const QJsonObject settings { { QStringLiteral("settings_idleTimeout"), 1 }, { QStringLiteral("settings_appUsage"), true } };
    if (!preferences.open(QIODevice::WriteOnly) || preferences.write(QJsonDocument(settings).toJson()) < 0) {
        m_error = QStringLiteral("the preferences could not be written");
        return false;
    }
    preferences.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM" }) {
        environment.remove(QString::fromLatin1(name));
    }
    const QProcessEnvironment session = m_desktop.clientEnvironment();
    for (const QString& key : session.keys()) {
        if (!session.value(key).isEmpty()) {
            environment.insert(key, session.value(key));
        }
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), m_platform);
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    for (const char* name : { "RODODAV_API_ENDPOINT", "RODODAV_SOCKET_ENDPOINT", "RODODAV_UPDATE_ENDPOINT", "RODODAV_PORTAL_URL" }) {
        environment.insert(QString::fromLatin1(name), m_server.origin());
    }
    environment.insert(QStringLiteral("RODODAV_IP_ECHO_URL"), m_server.origin() + QStringLiteral("/ip"));
    m_process.setProcessEnvironment(environment);
    const QString user = m_desktop.clientUser();
    if (!user.isEmpty()) {
        // The desktop's own user (sway refuses root), owning the app's home
        // and a copy of the app in it: the build folder may lie where that
        // user cannot reach (a checkout under /root).
        const QFileInfo built(QStringLiteral(RODODAV_APP_EXECUTABLE));
        const QString bin = m_home.filePath(QStringLiteral("bin"));
        const QString executable = bin + u'/' + built.fileName();
        if (!QDir().mkpath(bin) || !QFile::copy(built.filePath(), executable)
            || QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-R"), built.dir().filePath(QStringLiteral("data")), bin }) != 0
            || QProcess::execute(QStringLiteral("chown"), { QStringLiteral("-R"), user, m_home.path() }) != 0) {
            m_error = QStringLiteral("the app and its home could not be given to ") + user;
            return false;
        }
        m_process.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=") + user.section(u':', 0, 0), QStringLiteral("--regid=") + user.section(u':', 1, 1),
                QStringLiteral("--clear-groups"), QStringLiteral("--"), executable });
    } else {
        m_process.start(QStringLiteral(RODODAV_APP_EXECUTABLE), QStringList {});
    }
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("the app did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

bool TrackedApp::send(const QString& command, QString* rest)
{
    const QString answer = m_desktop.command(command);
    if (!answer.startsWith(QStringLiteral("ok"))) {
        m_error = command + QStringLiteral(": ") + answer;
        return false;
    }
    if (rest) {
        *rest = answer.mid(3);
    }
    return true;
}

bool TrackedApp::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired() || !running()) {
            return false;
        }
        QTest::qWait(200);
    }
    return true;
}

bool TrackedApp::step(bool done, const QString& what)
{
    if (!done && m_error.isEmpty()) {
        m_error = what + (running() ? QString() : QStringLiteral(" (the app ended)")) + QStringLiteral("; its log:\n") + log();
    }
    return done;
}

bool TrackedApp::signInAndPunchIn(const std::function<void(const QString&)>& onScreen)
{
    // The sign-in card has faded in with the keyboard on the e-mail field.
    QTest::qWait(2500);
    onScreen(QStringLiteral("01-sign-in"));
    if (!send(QStringLiteral("type ") + OrgServer::demoEmail()) || !send(QStringLiteral("key Tab"))
        || !send(QStringLiteral("type ") + OrgServer::demoPassword()) || !send(QStringLiteral("key Return"))) {
        return false;
    }
    if (!step(waitFor([this] { return requests(QStringLiteral("/api/auth/login")) > 0; }, 15000),
            QStringLiteral("no sign-in reached the server"))) {
        return false;
    }
    // The privacy wizard opens over the timer screen once the server says
    // consent is asked for; each step has the keyboard on its choice:
    // Space turns it on, Return goes on. Screenshots, activity and idle
    // detection on, the webcam off, the data-usage acknowledgment.
    if (!step(waitFor([this] { return requests(QStringLiteral("/api/consent/check")) > 0; }, 15000),
            QStringLiteral("the app never asked whether consent is needed"))) {
        return false;
    }
    QTest::qWait(2000);
    onScreen(QStringLiteral("02-wizard"));
    for (const bool on : { true, true, true, false, true }) {
        if ((on && !send(QStringLiteral("key space"))) || !send(QStringLiteral("key Return"))) {
            return false;
        }
        QTest::qWait(kWizardPauseMs);
    }
    const auto consented
        = [this] { return !m_server.control("GET", QStringLiteral("/state")).value(QStringLiteral("consents")).toArray().isEmpty(); };
    if (!step(waitFor(consented, 15000), QStringLiteral("the wizard's consent did not reach the server"))) {
        return false;
    }
    QTest::qWait(1500);
    onScreen(QStringLiteral("03-signed-in"));
    if (!send(QStringLiteral("key Return ctrl"))) {
        return false;
    }
    const auto running = [this] { return entry().value(QStringLiteral("status")).toString() == QStringLiteral("active"); };
    return step(waitFor(running, 15000), QStringLiteral("Ctrl+Return started no time entry on the server"));
}

QJsonArray TrackedApp::screenshots()
{
    return m_server.control("GET", QStringLiteral("/state")).value(QStringLiteral("screenshots")).toArray();
}

QJsonObject TrackedApp::entry()
{
    // The demo data holds last week's completed entries; the session's is the open one.
    for (const QJsonValue& entry : m_server.control("GET", QStringLiteral("/state")).value(QStringLiteral("entries")).toArray()) {
        if (entry.toObject().value(QStringLiteral("status")).toString() != QStringLiteral("completed")) {
            return entry.toObject();
        }
    }
    return {};
}

QJsonObject TrackedApp::idlePause()
{
    for (const QJsonValue& pause : entry().value(QStringLiteral("pauseHistory")).toArray()) {
        if (pause.toObject().contains(QStringLiteral("idleSince"))) {
            return pause.toObject();
        }
    }
    return {};
}

bool TrackedApp::typeWords(int milliseconds)
{
    QElapsedTimer typing;
    typing.start();
    int words = 0;
    while (typing.elapsed() < milliseconds) {
        if (!send(QStringLiteral("type word%1 ").arg(words++))) {
            return false;
        }
        QTest::qWait(300);
    }
    return send(QStringLiteral("key Return"));
}

int TrackedApp::requests(const QString& path)
{
    return int(m_server.control("GET", QStringLiteral("/requests?path=") + path).value(QStringLiteral("requests")).toArray().size());
}

QImage TrackedApp::picture(const QJsonObject& screenshot)
{
    const QJsonObject answer
        = m_server.control("GET", QStringLiteral("/screenshots/%1/image").arg(screenshot.value(QStringLiteral("_id")).toString()));
    return QImage::fromData(QByteArray::fromBase64(answer.value(QStringLiteral("jpegBase64")).toString().toLatin1()), "JPEG");
}

bool TrackedApp::captureNow(int timeoutMs)
{
    const qsizetype before = screenshots().size();
    const QJsonObject settings { { QStringLiteral("screenshotsPerInterval"), 3 }, { QStringLiteral("quality"), 70 },
        { QStringLiteral("blurEnabled"), false }, { QStringLiteral("enabled"), true } };
    m_server.control("POST", QStringLiteral("/emit"),
        { { QStringLiteral("event"), QStringLiteral("screenshot:settings") }, { QStringLiteral("data"), settings } });
    return waitFor([&] { return screenshots().size() > before; }, timeoutMs);
}

bool TrackedApp::isUniform(const QImage& image)
{
    if (image.isNull()) {
        return true;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int low[3] = { 255, 255, 255 };
    int high[3] = { 0, 0, 0 };
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int c[3] = { qRed(line[x]), qGreen(line[x]), qBlue(line[x]) };
            for (int i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], c[i]);
                high[i] = std::max(high[i], c[i]);
            }
        }
    }
    // JPEG's own ringing stays within a few levels on a flat frame.
    constexpr int kFewLevels = 8;
    return high[0] - low[0] <= kFewLevels && high[1] - low[1] <= kFewLevels && high[2] - low[2] <= kFewLevels;
}

} // namespace rododav::test
