/*
 * Applies the view's ContainerRule when QML hands it an object, and keeps at most one
 * identity-scope binding, made for the held container.
 */
#include "core/session/container_link.h"

#include "core/container/container.h"
#include "core/session/identity_scope.h"

namespace rododav {

bool ContainerLink::take(QObject* object)
{
    auto* container = qobject_cast<Container*>(object);
    // A null object while nothing is held lands here too, so it returns false under every rule.
    if (container == m_container) {
        return false;
    }
    // A non-container counts as null here, and only followsEveryChange lets null replace a held
    // container.
    if (!container && m_rule != ContainerRule::followsEveryChange) {
        return false;
    }
    if (m_container && m_rule == ContainerRule::keepsTheFirst) {
        return false;
    }
    // The old binding is dropped before the switch, so the previous container's identity changes
    // stop reaching the view.
    QObject::disconnect(m_scopeBinding);
    m_container = container;
    return true;
}

void ContainerLink::followIdentityScope(QObject* context, std::function<void(IdentityScope*)> bind)
{
    QObject::disconnect(m_scopeBinding);
    m_scopeBinding = m_container ? rododav::followIdentityScope(*m_container, context, std::move(bind)) : QMetaObject::Connection();
}

} // namespace rododav
