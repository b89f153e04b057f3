#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

// The least of a desktop's tray that an application sees on the session bus:
// the StatusNotifierWatcher, saying a host is there, keeping the items that
// register. Nothing is drawn; the bench brings a hidden window back as a
// click on its icon would (the item's Activate).
class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Registers on `bus`; false when the name or the object is taken.
    bool registerOn(QDBusConnection bus)
    {
        m_bus = bus;
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

    // A left click on the first registered icon, as a tray host sends it.
    bool activateFirst()
    {
        if (m_items.isEmpty()) {
            return false;
        }
        const QString item = m_items.constFirst();
        const qsizetype slash = item.indexOf(u'/');
        const QString service = slash < 0 ? item : item.left(slash);
        const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
        QDBusMessage call
            = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        call << 0 << 0;
        return m_bus.send(call);
    }

public slots:
    void RegisterStatusNotifierItem(const QString& item)
    {
        if (!m_items.contains(item)) {
            m_items.append(item);
            emit StatusNotifierItemRegistered(item);
        }
    }
    void RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus { QString() };
    QStringList m_items;
};
