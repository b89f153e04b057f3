#pragma once

// The built executable on a headless Wayland desktop, as a person starts it
// there: the session's environment, a home of its own, the bundled
// organisation server behind its endpoints. Driven only through the
// desktop's input (HeadlessDesktop::command): the sign-in, the privacy
// wizard with screenshots, activity and idle detection allowed, and
// "Punch In" (Ctrl+Return). The checks read the server's records.

#include "support/headless_desktop.h"
#include "support/org_server.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

namespace rododav::test {

class TrackedApp {
public:
    // `platform`: Qt's platform plugin, "xcb" (XWayland) or "wayland".
    TrackedApp(HeadlessDesktop& desktop, OrgServer& server, QString platform);
    ~TrackedApp();
    TrackedApp(const TrackedApp&) = delete;
    TrackedApp& operator=(const TrackedApp&) = delete;

    // Starts the app with the shortest idle timeout its settings allow (1 min)
    // and "Application Usage" on.
    bool start();
    // Sign-in, wizard, punch-in; false (and errorString()) at the first step
    // whose effect does not reach the server.
    bool signInAndPunchIn(const std::function<void(const QString&)>& onScreen);
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString errorString() const { return m_error; }
    // What the app printed (its log lines), for messages.
    QString log();

    // A command to the desktop that must answer "ok" (its answer's rest).
    bool send(const QString& command, QString* rest = nullptr);
    // Types words into the window in front for `milliseconds`, a word every
    // 300 ms, then Return: false when the desktop refused a key.
    bool typeWords(int milliseconds);

    // The server's records.
    QJsonArray screenshots();
    QJsonObject entry(); // the session's open time entry (none: empty)
    QJsonObject idlePause(); // the open entry's pause for idle time (none: empty)
    int requests(const QString& path);
    // The picture a screenshot record was uploaded with.
    QImage picture(const QJsonObject& screenshot);
    // Asks for a capture now: the organisation's live screenshot settings
    // restart the capture chain with a capture at once. True once one more
    // screenshot has been stored, within `timeoutMs`.
    bool captureNow(int timeoutMs = 30000);

    // Every pixel within a few levels of one colour: what a failed grab gives.
    static bool isUniform(const QImage& image);

private:
    bool waitFor(const std::function<bool()>& condition, int timeoutMs);
    bool step(bool done, const QString& what);

    HeadlessDesktop& m_desktop;
    OrgServer& m_server;
    QString m_platform;
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_output;
    QString m_error;
};

} // namespace rododav::test
