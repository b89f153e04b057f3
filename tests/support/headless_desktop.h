#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace rododav::test {

// A headless Wayland desktop for the suites on real compositors
// (tests/support/headless_desktop.py): GNOME Shell with XWayland, the
// screenshot portal and Mutter's remote-desktop input, KWin (virtual output,
// XWayland, its fake input), weston, or sway (headless, input through wtype).
// Each has
// its own runtime folder, session bus and profile, and ends with this object.
//
//   HeadlessDesktop desktop(HeadlessDesktop::Gnome, { .extension = true, .screenshotGrant = true });
//   if (!desktop.start() && !desktop.unavailable().isEmpty())
//       QSKIP(qPrintable(desktop.unavailable()));
//   QVERIFY2(desktop.isRunning(), qPrintable(desktop.errorString()));
//   env.insert(desktop.clientEnvironment());   // DISPLAY, WAYLAND_DISPLAY, the bus ...
//   desktop.command("type hello");              // "ok"
class HeadlessDesktop {
public:
    enum Kind { Gnome, Weston, Sway, KWin };
    struct Options {
        // The focused-window GNOME Shell extension (from the source tree)
        // installed and enabled in the profile.
        bool extension = true;
        // The profile's permission store holds the answer "Allow" to GNOME's
        // screenshot question, as a person's earlier answer would leave it.
        bool screenshotGrant = false;
        // The session bus lets other users connect (to see the extension refuse them).
        bool anyUserBus = false;
        // KWin: the program that types through KWin's fake input
        // (tests/wayland/kwin_fake_input.cpp), and desktop entries installed
        // in the profile before KWin starts.
        QString inputTool {};
        QStringList desktopEntries {};
    };

    explicit HeadlessDesktop(Kind kind);
    HeadlessDesktop(Kind kind, Options options);
    ~HeadlessDesktop();
    HeadlessDesktop(const HeadlessDesktop&) = delete;
    HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

    bool start(int timeoutMs = 90000);
    bool isRunning() const { return m_running; }
    // Why this machine cannot run the desktop at all (a suite skips with it).
    const QString& unavailable() const { return m_unavailable; }
    const QString& errorString() const { return m_error; }

    // What a client of the session gets: DISPLAY, XAUTHORITY, WAYLAND_DISPLAY,
    // XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP.
    const QProcessEnvironment& clientEnvironment() const { return m_clientEnvironment; }
    QString sessionBusAddress() const { return m_clientEnvironment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); }
    // "UID:GID" of the user the session's clients run as, when that is not
    // this process's (sway under root); empty otherwise.
    const QString& clientUser() const { return m_clientUser; }

    // One command of the script (type, key, foot, focused, idle) and its
    // answer line ("ok ...", "error ..."); "error timed out" after timeoutMs.
    QString command(const QString& line, int timeoutMs = 30000);

private:
    QString readLine(int timeoutMs);

    Kind m_kind;
    Options m_options;
    QProcess m_process;
    QProcessEnvironment m_clientEnvironment;
    QString m_clientUser;
    bool m_running = false;
    QString m_unavailable;
    QString m_error;
};

} // namespace rododav::test
