#pragma once

#include "core/platform/single_instance/single_instance.h"

#include <QDBusConnection>

namespace rododav {

// The session's one instance as a name on the session bus, the Linux
// desktop's convention: the first process owns org.talvo.Rododav; a
// later one calls Activate on it and leaves.
class DBusSingleInstance : public SingleInstance {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.talvo.Rododav")

public:
    static const QString serviceName;
    static const QString objectPath;

    explicit DBusSingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DBusSingleInstance() override;

    Claim claim() override;

public slots:
    Q_SCRIPTABLE void Activate();

private:
    QDBusConnection m_bus;
    bool m_owner = false;
};

} // namespace rododav
