/*
 * Drives the tray icon from the tracking state that callers report. `updateState` stores the
 * state, project and clock callback, then rebuilds the status text, icon, tooltip and menu. While
 * tracking with a clock, the status text is refreshed from `elapsedNow` in two cases: when the
 * menu opens, and on a repeating timer. The timer runs only while a tray host shows the icon.
 * `m_statusInMenu` and `m_statusInToolTip` record which status text each surface last got, so that
 * only a stale surface is pushed again. Menu entries call the stored actions, and an action not
 * yet set does nothing.
 */
#include "core/services/desktop/tray_service.h"

#include "core/platform/tray/tray_host.h"
#include "core/util/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace rododav {

namespace {

    const QString kAppTitle = QStringLiteral("Talvo Rododav");
    // The application's own asset folder inside "data", next to the executable.
    const QString kAssetFolder = QStringLiteral("rododav");
    // The package's data folder below share/ (cmake/Packaging.cmake).
    const QString kInstalledFolder = QStringLiteral("talvo-rododav");

    // Window actions are filled in later by `setWindowActions`, so a menu entry may be clicked
    // while its action is still empty.
    void run(const std::function<void()>& action)
    {
        if (action) {
            action();
        }
    }

} // namespace

// When `timers` is null, the service owns a QtOneShotTimers. `m_ownTimers` is declared before
// `m_tooltipTimer`, so it exists when the timer binds to it.
TrayService::TrayService(TrayIcon& icon, TrayActions actions, QString executableFolder, const TrayHost* host, OneShotTimers* timers,
    std::chrono::milliseconds tooltipRefresh, QObject* parent)
    : QObject(parent), m_icon(icon), m_actions(std::move(actions)), m_executableFolder(std::move(executableFolder)), m_host(host),
      m_ownTimers(timers ? nullptr : std::make_unique<QtOneShotTimers>()), m_tooltipTimer(timers ? *timers : *m_ownTimers),
      m_tooltipRefresh(tooltipRefresh)
{
    connect(&m_icon, &TrayIcon::activated, this, &TrayService::onActivated);
    connect(&m_icon, &TrayIcon::menuAboutToShow, this, &TrayService::onMenuAboutToShow);
    if (m_host) {
        // A host appearing or vanishing starts or stops the tooltip refresh.
        connect(m_host, &TrayHost::availabilityChanged, this, &TrayService::followClock);
    }
}

void TrayService::setWindowActions(std::function<void()> showWindow, std::function<void()> openSettings, std::function<void()> quit)
{
    m_actions.showWindow = std::move(showWindow);
    m_actions.openSettings = std::move(openSettings);
    m_actions.quit = std::move(quit);
}

// These names form the icon file names, for example "tray_paused.ico". Any value not listed maps
// to "idle".
QString TrayService::stateName(TrayState state)
{
    switch (state) {
    case TrayState::tracking:
        return QStringLiteral("tracking");
    case TrayState::paused:
        return QStringLiteral("paused");
    case TrayState::idle:
        break;
    }
    return QStringLiteral("idle");
}

// For example, tracking with project "Work" and elapsed "0:05" gives "Tracking Work — 0:05". A
// missing project or elapsed time leaves an empty gap in the text.
QString TrayService::statusTextFor(TrayState state, const std::optional<QString>& projectName, const std::optional<QString>& elapsed)
{
    const QString project = projectName.value_or(QString());
    switch (state) {
    case TrayState::tracking:
        return QStringLiteral("Tracking ") + project + QStringLiteral(" \u2014 ") + elapsed.value_or(QString());
    case TrayState::paused:
        return QStringLiteral("Paused ") + project;
    case TrayState::idle:
        break;
    }
    return QStringLiteral("Not tracking");
}

QString TrayService::toolTip() const
{
    return kAppTitle + QStringLiteral(" \u2014 ") + m_statusText;
}

QString TrayService::_iconPathForState(TrayState state) const
{
    const QString fileName = QStringLiteral("tray_") + stateName(state) + QStringLiteral(".ico");
    const QDir folder(m_executableFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_executableFolder);
    // Beside the executable in a build folder; in share/ when installed.
    for (const QString& candidate : { QStringLiteral("data/") + kAssetFolder + QStringLiteral("/assets/") + fileName,
             QStringLiteral("../share/") + kInstalledFolder + QStringLiteral("/assets/") + fileName }) {
        const QString full = QDir::cleanPath(folder.filePath(candidate));
        if (QFileInfo::exists(full)) {
            return full;
        }
    }
    // If neither candidate exists, a path relative to the working directory is returned unchecked.
    return QStringLiteral("assets/") + fileName;
}

void TrayService::init()
{
    // The tooltip created below already carries the current status text, so this marks it as
    // shown.
    m_statusInToolTip = m_statusText;
    m_icon.create(_iconPathForState(TrayState::idle), kAppTitle, toolTip());
    _updateContextMenu();
}

void TrayService::updateState(
    TrayState state, std::optional<QString> projectName, std::optional<QString> elapsed, std::function<QString()> elapsedNow)
{
    m_state = state;
    m_projectName = std::move(projectName);
    m_elapsedNow = std::move(elapsedNow);
    m_statusText = statusTextFor(state, m_projectName, elapsed);
    m_icon.setIcon(_iconPathForState(state));
    m_statusInToolTip = m_statusText;
    m_icon.setToolTip(toolTip());
    _updateContextMenu();
    // This must come after `m_state` and `m_elapsedNow` are set, because it decides from them
    // whether the refresh timer runs.
    followClock();
}

bool TrayService::takeElapsedNow()
{
    if (m_state != TrayState::tracking || !m_elapsedNow) {
        return false;
    }
    // An empty clock text keeps the elapsed time that was last reported.
    const QString elapsed = m_elapsedNow();
    if (elapsed.isEmpty()) {
        return false;
    }
    const QString status = statusTextFor(m_state, m_projectName, elapsed);
    // Returns false when the text is unchanged, so callers can skip pushing identical text to the
    // icon.
    if (status == m_statusText) {
        return false;
    }
    m_statusText = status;
    return true;
}

void TrayService::onMenuAboutToShow()
{
    takeElapsedNow();
    // The menu is rebuilt only when its status label is stale.
    if (m_statusInMenu != m_statusText) {
        _updateContextMenu(); // the same entries: the opening menu is changed in place
    }
    refreshToolTip();
}

void TrayService::refreshToolTip()
{
    takeElapsedNow();
    if (m_statusInToolTip != m_statusText) {
        m_statusInToolTip = m_statusText;
        m_icon.setToolTip(toolTip());
    }
}

void TrayService::followClock()
{
    const bool shown = !m_host || m_host->isAvailable();
    // A timer that is already running is left as it is, so repeated state updates do not restart
    // its interval.
    if (m_state == TrayState::tracking && m_elapsedNow && shown) {
        if (!m_tooltipTimer.isRunning()) {
            m_tooltipTimer.start(m_tooltipRefresh, [this] { refreshToolTip(); });
        }
    } else {
        m_tooltipTimer.cancel();
    }
}

QList<TrayMenuEntry> TrayService::menuEntries() const
{
    QList<TrayMenuEntry> entries;
    // Every menu starts with the status label and "Show App". The middle entries depend on the
    // state, and "Settings" and "Quit" always come last.
    entries << TrayMenuEntry::label(m_statusText) << TrayMenuEntry::separator()
            << TrayMenuEntry::item(QStringLiteral("Show App"), [this] { run(m_actions.showWindow); }) << TrayMenuEntry::separator();
    // Both toggles go through `run`, so a session action that was never set does nothing.
    const auto toggleTimer = [this] { run(m_actions.toggleTimer); };
    const auto togglePause = [this] { run(m_actions.togglePause); };
    switch (m_state) {
    case TrayState::idle:
        entries << TrayMenuEntry::item(QStringLiteral("Start Timer"), toggleTimer);
        break;
    case TrayState::tracking:
        entries << TrayMenuEntry::item(QStringLiteral("Pause"), togglePause)
                << TrayMenuEntry::item(QStringLiteral("Stop Timer"), toggleTimer);
        break;
    case TrayState::paused:
        entries << TrayMenuEntry::item(QStringLiteral("Resume"), togglePause)
                << TrayMenuEntry::item(QStringLiteral("Stop Timer"), toggleTimer);
        break;
    }
    entries << TrayMenuEntry::separator() << TrayMenuEntry::item(QStringLiteral("Settings"), [this] { run(m_actions.openSettings); })
            << TrayMenuEntry::separator() << TrayMenuEntry::item(QStringLiteral("Quit"), [this] { run(m_actions.quit); });
    return entries;
}

void TrayService::_updateContextMenu()
{
    m_statusInMenu = m_statusText;
    m_icon.setMenu(menuEntries());
}

void TrayService::_showWindow()
{
    run(m_actions.showWindow);
}

void TrayService::onActivated(TrayActivation how)
{
    // Only a left click brings the window back; the tray host opens the menu on a right click.
    if (how == TrayActivation::LeftClick) {
        _showWindow();
    }
}

} // namespace rododav
