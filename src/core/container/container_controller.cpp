/*
 * Forwards the QML container property to a ContainerLink. It calls attach() and then
 * containerChanged() only when the link takes the new object.
 */
#include "core/container/container_controller.h"

namespace rododav {

ContainerController::ContainerController(ContainerRule rule, QObject* parent) : QObject(parent), m_link(rule)
{
}

QObject* ContainerController::containerObject() const
{
    return m_link.container();
}

void ContainerController::setContainerObject(QObject* object)
{
    if (m_link.take(object)) {
        attach(m_link.container());
        emit containerChanged();
    }
}

} // namespace rododav
