#pragma once

#include "core/platform/tray/tray_icon.h"

#include <QStringList>

namespace rododav::test {

// Holds what the tray service set; the test clicks with activate().
class FakeTrayIcon : public TrayIcon {
    Q_OBJECT

public:
    void create(const QString& path, const QString& t, const QString& tip) override
    {
        created = true;
        iconPath = path;
        title = t;
        toolTip = tip;
    }
    void setIcon(const QString& path) override { iconPath = path; }
    void setToolTip(const QString& tip) override { toolTip = tip; }
    void setMenu(const QList<TrayMenuEntry>& entries) override
    {
        menu = entries;
        ++menuUpdates;
    }

    void activate(TrayActivation how) { emit activated(how); }
    // A person opens the context menu: it is about to show, then read.
    QStringList openMenu()
    {
        emit menuAboutToShow();
        return menuText();
    }

    // The menu as text: labels in brackets, separators as "-".
    QStringList menuText() const
    {
        QStringList lines;
        for (const TrayMenuEntry& entry : menu) {
            switch (entry.kind) {
            case TrayMenuEntry::Kind::Label:
                lines << QLatin1Char('[') + entry.text + QLatin1Char(']');
                break;
            case TrayMenuEntry::Kind::Separator:
                lines << QStringLiteral("-");
                break;
            case TrayMenuEntry::Kind::Action:
                lines << entry.text;
                break;
            }
        }
        return lines;
    }
    bool trigger(const QString& text) const
    {
        for (const TrayMenuEntry& entry : menu) {
            if (entry.kind == TrayMenuEntry::Kind::Action && entry.text == text && entry.action) {
                entry.action();
                return true;
            }
        }
        return false;
    }

    bool created = false;
    QString iconPath;
    QString title;
    QString toolTip;
    QList<TrayMenuEntry> menu;
    int menuUpdates = 0; // setMenu() calls
};

} // namespace rododav::test
