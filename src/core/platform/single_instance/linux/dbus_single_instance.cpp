#include "core/platform/single_instance/linux/dbus_single_instance.h"

#include "core/util/log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace rododav {

namespace {
    constexpr const char* kComponent = "SingleInstance";
    constexpr int kAnswerMs = 3000;
} // namespace

const QString DBusSingleInstance::serviceName = QStringLiteral("org.talvo.Rododav");
const QString DBusSingleInstance::objectPath = QStringLiteral("/org/talvo/Rododav");

DBusSingleInstance::DBusSingleInstance(QDBusConnection bus, QObject* parent) : SingleInstance(parent), m_bus(std::move(bus))
{
}

DBusSingleInstance::~DBusSingleInstance()
{
    if (m_owner) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(serviceName);
    }
}

SingleInstance::Claim DBusSingleInstance::claim()
{
    // The object goes up before the name, so a launch that sees the name
    // finds someone to answer it.
    m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    if (m_bus.registerService(serviceName)) {
        m_owner = true;
        return Claim::first;
    }
    m_bus.unregisterObject(objectPath);
    // Blocking, bounded, and before the event loop starts.
    const QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, objectPath, QStringLiteral("org.talvo.Rododav"), QStringLiteral("Activate"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kAnswerMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        log::info(kComponent, QStringLiteral("Already running; the running instance shows its window"));
        return Claim::handedOver;
    }
    log::warning(kComponent, QStringLiteral("The running instance does not answer (%1); starting anyway").arg(reply.errorName()));
    return Claim::first;
}

void DBusSingleInstance::Activate()
{
    emit activationRequested();
}

} // namespace rododav
