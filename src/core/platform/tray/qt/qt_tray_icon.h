#pragma once

#include "core/platform/tray/tray_icon.h"

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace rododav {

// QSystemTrayIcon with a QMenu (needs a QApplication). Without a tray host
// (no status notifier or system tray on the desktop) it says so once and
// keeps its state, so the icon appears if a host comes later.
class QtTrayIcon : public TrayIcon {
    Q_OBJECT

public:
    explicit QtTrayIcon(QObject* parent = nullptr);
    ~QtTrayIcon() override;

    void create(const QString& iconPath, const QString& title, const QString& toolTip) override;
    void setIcon(const QString& iconPath) override;
    void setToolTip(const QString& toolTip) override;
    void setMenu(const QList<TrayMenuEntry>& entries) override;

    // Builds the icon again for a tray host that came after it: Qt picks
    // the kind of tray (status notifier or XEmbed) when the icon is made.
    void rebuildForNewHost();

    // The context menu as set on the icon (nullptr before the first setMenu()).
    QMenu* menu() const { return m_menu.get(); }

private:
    bool ensureIcon();
    void applyMenu();
    // Same entries, other texts of the labels or other actions: changed in
    // place, so a menu that is opening keeps its QMenu.
    bool updateMenuInPlace(const QList<TrayMenuEntry>& entries);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    // One per entry of m_entries: its QAction and what a click on it runs.
    struct MenuLine {
        QAction* action = nullptr;
        std::shared_ptr<std::function<void()>> run;
    };
    std::vector<MenuLine> m_lines;
    QString m_iconPath;
    QString m_toolTip;
    QList<TrayMenuEntry> m_entries;
    bool m_saidNoWidgets = false;
};

} // namespace rododav
