/*
 * Builds each person's on-device stores inside an identity scope, keyed by the scope's user id so
 * that different users' points and templates stay apart. templatesProvider reads its list through
 * the scope's TemplateService.
 */
#include "core/identity/personal_stores.h"

#include "core/identity/identity_scope.h"
#include "core/storage/preference_store.h"

#include <stdexcept>

namespace rododav {

namespace {
    QString userOf(Container& container)
    {
        const auto* scope = qobject_cast<IdentityScope*>(&container);
        if (!scope) {
            // Reading one of these providers from a container that is not an identity scope fails
            // here, so nothing is stored without a user.
            throw std::logic_error("a person's own store outside an identity scope");
        }
        return scope->identity().userId;
    }
} // namespace

const Provider<GamificationService> gamificationProvider { "gamificationProvider",
    [](Container& c) { return std::make_unique<GamificationService>(c.read(preferenceStoreProvider), Clock(), userOf(c)); },
    ProviderScope::identity };

const Provider<TemplateService> templateServiceProvider { "templateServiceProvider",
    [](Container& c) { return std::make_unique<TemplateService>(c.read(preferenceStoreProvider), userOf(c)); }, ProviderScope::identity };

const Provider<AsyncValue<QList<EntryTemplate>>> templatesProvider { "templatesProvider",
    [](Container& c) { return storedTemplates(c.read(templateServiceProvider)); }, ProviderScope::identity };

} // namespace rododav
