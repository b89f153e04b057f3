#pragma once

#include "core/container/container.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

namespace rododav {

// Which containers a view takes when QML sets its `container`. Anything that
// is not a container counts as none.
enum class ContainerRule {
    // Every change, none included: none lets go of the previous container.
    followsEveryChange,
    // Every other container; none changes nothing.
    ignoresNone,
    // The first container only: the view attaches once for its whole life.
    keepsTheFirst,
};

// The container a view holds behind its `container` property, for the
// controllers (ContainerController) and the list models, which cannot share
// that base. A binding made here ends with the container it was made for, so
// a view given another container hears only the new one (the identity
// scope's followIdentityScope binds this way).
class ContainerLink {
public:
    explicit ContainerLink(ContainerRule rule) : m_rule(rule) { }
    ContainerLink(const ContainerLink&) = delete;
    ContainerLink& operator=(const ContainerLink&) = delete;

    Container* container() const { return m_container.data(); }

    // Takes `object` as the container if the rule lets it and it is not the
    // one held already. True when it was taken: the view then attaches to
    // container() (nullptr: lets go of everything) and signals the change.
    bool take(QObject* object);

    // Ends the previous binding and keeps the one `connect` makes to the held
    // container (none while none is held) until the next take or call.
    void bindToHeld(const std::function<QMetaObject::Connection(Container&)>& connect);

private:
    ContainerRule m_rule;
    QPointer<Container> m_container;
    QMetaObject::Connection m_binding;
};

} // namespace rododav
