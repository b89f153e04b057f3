#pragma once

#include "core/platform/notifications/desktop_notifier.h"

#include <QList>
#include <QPair>

namespace rododav::test {

class FakeDesktopNotifier : public DesktopNotifier {
public:
    void show(const QString& title, const QString& body, bool) override { shown.append({title, body}); }
    QList<QPair<QString, QString>> shown;
};

} // namespace rododav::test
