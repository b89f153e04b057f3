#pragma once

#include "core/container/container.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

namespace rododav {

class IdentityScope;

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
// that base. A binding to the identity scope made here ends with the
// container it was made for, so a view given another container hears only
// the new one's changes of identity.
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

    // `bind` gets the held container's identity scope now and again on every
    // change of identity, while the container is held and `context` lives.
    void followIdentityScope(QObject* context, std::function<void(IdentityScope*)> bind);

private:
    ContainerRule m_rule;
    QPointer<Container> m_container;
    QMetaObject::Connection m_scopeBinding;
};

} // namespace rododav
