#pragma once

#include "core/container/container.h"
#include "core/identity/identity_scope.h"

#include <QString>

#include <memory>
#include <optional>

namespace rododav::test {

// Who a test's container works for, without a sign-in (made before the
// container's first read of identityScopesProvider); set() and signOut()
// change the identity as a sign-in would (the held scope is dropped). Its
// end signs out, so the scope's session goes before what the test gave it.
class TestIdentity {
public:
    explicit TestIdentity(Container& container, QString userId = QStringLiteral("user_1"), QString orgId = QStringLiteral("org_1"))
        : m_container(container), m_identity(std::make_shared<std::optional<Identity>>(Identity { std::move(userId), std::move(orgId) }))
    {
        container.overrideWith(identityScopesProvider,
            [identity = m_identity](Container& c) { return std::make_unique<IdentityScopes>(c, [identity] { return *identity; }); });
    }
    ~TestIdentity() { signOut(); }

    IdentityScope& scope() { return *currentScope(m_container); }
    void set(QString userId, QString orgId)
    {
        *m_identity = Identity { std::move(userId), std::move(orgId) };
        follow();
    }
    void signOut()
    {
        m_identity->reset();
        follow();
    }

private:
    void follow()
    {
        if (IdentityScopes* scopes = m_container.peek(identityScopesProvider)) {
            scopes->follow();
        }
    }

    Container& m_container;
    std::shared_ptr<std::optional<Identity>> m_identity;
};

} // namespace rododav::test
