#pragma once

#include "core/container/provider.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace rododav {

// One line of the tray's context menu.
struct TrayMenuEntry {
    enum class Kind { Label, Action, Separator };
    Kind kind = Kind::Separator;
    QString text;
    std::function<void()> action; // Action entries only

    static TrayMenuEntry label(QString text) { return { Kind::Label, std::move(text), {} }; }
    static TrayMenuEntry separator() { return {}; }
    static TrayMenuEntry item(QString text, std::function<void()> action) { return { Kind::Action, std::move(text), std::move(action) }; }
};

enum class TrayActivation { LeftClick, RightClick, DoubleClick, MiddleClick };

// The system tray icon: picture, title, tooltip, a context menu (opened by
// the tray host on a right click) and the clicks on the icon. setMenu() may
// be called while the menu opens (from menuAboutToShow): a menu of the same
// entries is then changed in place, not replaced.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void create(const QString& iconPath, const QString& title, const QString& toolTip) = 0;
    virtual void setIcon(const QString& iconPath) = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual void setMenu(const QList<TrayMenuEntry>& entries) = 0;

signals:
    void activated(rododav::TrayActivation how);
    // The menu is about to be shown: the last moment to bring its texts up to date.
    void menuAboutToShow();
};

extern const Provider<TrayIcon> trayIconProvider;

} // namespace rododav
