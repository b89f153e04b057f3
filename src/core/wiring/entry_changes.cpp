#include "core/wiring/entry_changes.h"

#include "core/container/container.h"

namespace rododav {

const Provider<EntryChanges> entryChangesProvider { "entryChangesProvider", [](Container&) { return std::make_unique<EntryChanges>(); },
    ProviderScope::identity };

} // namespace rododav
