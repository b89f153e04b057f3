/*
 * Applies the ContainerRule when a container is set. It keeps one connection tied to the held
 * container, and cuts it whenever another is taken.
 */
#include "core/container/container_link.h"

#include "core/container/container.h"

namespace rododav {

bool ContainerLink::take(QObject* object)
{
    auto* container = qobject_cast<Container*>(object);
    if (container == m_container) {
        return false;
    }
    if (!container && m_rule != ContainerRule::followsEveryChange) {
        return false;
    }
    if (m_container && m_rule == ContainerRule::keepsTheFirst) {
        return false;
    }
    // The old binding is cut before the switch, so no signal of the previous container reaches the
    // view.
    QObject::disconnect(m_binding);
    m_container = container;
    return true;
}

void ContainerLink::bindToHeld(const std::function<QMetaObject::Connection(Container&)>& connect)
{
    QObject::disconnect(m_binding);
    m_binding = m_container ? connect(*m_container) : QMetaObject::Connection();
}

} // namespace rododav
