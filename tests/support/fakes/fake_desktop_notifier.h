/*
 * Records notifications instead of showing them: each show() appends the title and body to shown
 * and the flag to silent, so the two lists' indexes match.
 */
#pragma once

#include "core/platform/notifications/desktop_notifier.h"

#include <QList>
#include <QPair>

namespace rododav::test {

class FakeDesktopNotifier : public DesktopNotifier {
public:
    void show(const QString& title, const QString& body, bool isSilent) override
    {
        shown.append({ title, body });
        silent.append(isSilent);
    }
    QList<QPair<QString, QString>> shown;
    QList<bool> silent;
};

} // namespace rododav::test
