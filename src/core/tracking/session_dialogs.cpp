/*
 * Registers a provider that gives each container a default SessionDialogs, with every member
 * empty.
 */
#include "core/tracking/session_dialogs.h"

namespace rododav {

const Provider<SessionDialogs> sessionDialogsProvider { "sessionDialogsProvider",
    [](Container&) { return std::make_unique<SessionDialogs>(); } };

} // namespace rododav
