/*
 * Wraps a QSystemTrayIcon behind the TrayIcon interface and creates it lazily through
 * ensureIcon(), but only when the running application is a QApplication. The icon path, tooltip
 * and menu entries are kept in members even before an icon exists, so rebuildForNewHost() can
 * recreate the icon with the same state. setMenu() first tries updateMenuInPlace(), which edits
 * label texts and swaps click callbacks without replacing the QMenu. Otherwise applyMenu() builds
 * a fresh QMenu whose QActions are recorded in m_lines, one per entry of m_entries. Clicks on the
 * icon leave as TrayActivation signals, and menu actions run through queued connections.
 */
#include "core/platform/tray/qt/qt_tray_icon.h"

#include "core/util/log.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace rododav {

QtTrayIcon::QtTrayIcon(QObject* parent) : TrayIcon(parent)
{
}

QtTrayIcon::~QtTrayIcon()
{
    // Detach the menu first: members are destroyed in reverse order of declaration, so m_menu goes
    // before m_icon, and the icon must not point to it then.
    if (m_icon) {
        m_icon->setContextMenu(nullptr);
    }
}

bool QtTrayIcon::ensureIcon()
{
    if (m_icon) {
        return true;
    }
    // QSystemTrayIcon needs widgets. Under a non-widget application no icon is made, and every
    // caller skips its work on the icon.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // m_saidNoWidgets limits the warning to the first failed attempt.
        if (!m_saidNoWidgets) {
            m_saidNoWidgets = true;
            log::warning("TrayService", QStringLiteral("No widget application; the tray icon is not shown"));
        }
        return false;
    }
    m_icon = std::make_unique<QSystemTrayIcon>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            emit activated(TrayActivation::LeftClick);
            break;
        case QSystemTrayIcon::Context:
            emit activated(TrayActivation::RightClick);
            break;
        case QSystemTrayIcon::DoubleClick:
            emit activated(TrayActivation::DoubleClick);
            break;
        case QSystemTrayIcon::MiddleClick:
            emit activated(TrayActivation::MiddleClick);
            break;
        // Other reasons, such as Unknown, emit nothing.
        default:
            break;
        }
    });
    return true;
}

void QtTrayIcon::create(const QString& iconPath, const QString& title, const QString& toolTip)
{
    if (!ensureIcon()) {
        return;
    }
    // This is only a warning: the icon is still configured and shown, so it can appear once a host
    // turns up.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        log::warning("TrayService", QStringLiteral("No system tray on this desktop; the icon shows once a tray host appears"));
    }
    // Stored so rebuildForNewHost() can apply them again to a fresh icon.
    m_iconPath = iconPath;
    m_toolTip = toolTip;
    m_icon->setIcon(QIcon(iconPath));
    // The tray host shows the tooltip; the title is the icon's accessible name.
    m_icon->setToolTip(toolTip);
    Q_UNUSED(title);
    m_icon->show();
}

void QtTrayIcon::rebuildForNewHost()
{
    if (!m_icon) {
        return; // not created yet: create() picks the host of that moment
    }
    // Detach and drop the old icon so that ensureIcon() creates a new one against the tray host of
    // this moment.
    m_icon->setContextMenu(nullptr);
    m_icon.reset();
    if (!ensureIcon()) {
        return;
    }
    m_icon->setIcon(QIcon(m_iconPath));
    m_icon->setToolTip(m_toolTip);
    // applyMenu() builds a new QMenu from the stored entries and replaces m_menu. With no entries,
    // the new icon gets no menu.
    if (!m_entries.isEmpty()) {
        applyMenu();
    }
    m_icon->show();
}

void QtTrayIcon::setIcon(const QString& iconPath)
{
    m_iconPath = iconPath;
    if (ensureIcon()) {
        m_icon->setIcon(QIcon(iconPath));
    }
}

void QtTrayIcon::setToolTip(const QString& toolTip)
{
    m_toolTip = toolTip;
    if (ensureIcon()) {
        m_icon->setToolTip(toolTip);
    }
}

void QtTrayIcon::setMenu(const QList<TrayMenuEntry>& entries)
{
    // Matching entries are patched in the existing QMenu. This matters when setMenu() is called
    // from menuAboutToShow while that very menu opens.
    if (updateMenuInPlace(entries)) {
        return;
    }
    // Stored before applyMenu(), which reads m_entries rather than the argument.
    m_entries = entries;
    if (ensureIcon()) {
        applyMenu();
    }
}

bool QtTrayIcon::updateMenuInPlace(const QList<TrayMenuEntry>& entries)
{
    // Needs an existing menu and icon and the same entry count. m_lines is checked as well because
    // it is what gets indexed below.
    if (!m_menu || !m_icon || entries.size() != m_entries.size() || std::size_t(entries.size()) != m_lines.size()) {
        return false;
    }
    // All entries are compared before any is changed, so a mismatch leaves the menu untouched and
    // falls back to a rebuild. Example: [Label "Synced", Separator, Action "Quit"] becoming [Label
    // "Syncing", Separator, Action "Quit"] is patched in place, while changing "Quit" to "Exit",
    // or a Label to an Action, rebuilds the menu.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TrayMenuEntry& now = m_entries.at(i);
        const TrayMenuEntry& next = entries.at(i);
        if (now.kind != next.kind || (next.kind == TrayMenuEntry::Kind::Action && now.text != next.text)) {
            return false;
        }
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TrayMenuEntry& next = entries.at(i);
        MenuLine& line = m_lines[std::size_t(i)];
        // Only labels get new text here, because action texts already match after the check above.
        if (next.kind == TrayMenuEntry::Kind::Label && line.action->text() != next.text) {
            line.action->setText(next.text);
        }
        // run is set only for Action lines. Overwriting the shared function makes the existing
        // connection call the new callback.
        if (line.run) {
            *line.run = next.action;
        }
    }
    m_entries = entries;
    return true;
}

void QtTrayIcon::applyMenu()
{
    // Reached only after ensureIcon() succeeded, so m_icon is set.
    auto menu = std::make_unique<QMenu>();
    std::vector<MenuLine> lines;
    for (const TrayMenuEntry& entry : m_entries) {
        MenuLine line;
        switch (entry.kind) {
        case TrayMenuEntry::Kind::Separator:
            line.action = menu->addSeparator();
            break;
        case TrayMenuEntry::Kind::Label:
            line.action = menu->addAction(entry.text);
            // Labels are shown disabled so they cannot be clicked.
            line.action->setEnabled(false);
            break;
        case TrayMenuEntry::Kind::Action: {
            line.action = menu->addAction(entry.text);
            // The callback lives in a function shared by the lambda and m_lines, so
            // updateMenuInPlace() can swap it later.
            line.run = std::make_shared<std::function<void()>>(entry.action);
            // Queued: the action may replace this very menu.
            connect(
                line.action, &QAction::triggered, this,
                [run = line.run] {
                    // An empty callback does nothing.
                    if (*run)
                        (*run)();
                },
                Qt::QueuedConnection);
            break;
        }
        }
        lines.push_back(std::move(line));
    }
    // Forwarded so listeners can call setMenu() with fresh texts before the menu appears.
    connect(menu.get(), &QMenu::aboutToShow, this, &TrayIcon::menuAboutToShow);
    m_icon->setContextMenu(menu.get());
    m_menu = std::move(menu); // the old menu goes only after the new one is set
    // m_lines moves together with m_menu, so its QAction pointers belong to the current menu.
    m_lines = std::move(lines);
}

} // namespace rododav
