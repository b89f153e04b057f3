#pragma once

#include "core/database/app_database.h"

namespace rododav {

class AuthNotifier;
class Container;
class SocketService;

// What the signed-in session means to the services that outlive it: the
// live-events link closes when the user signs out or switches organisation
// (the next person must not receive the previous account's events), and
// queued rows are stamped with the session that queued them.
void disconnectSocketWithSession(AuthNotifier& auth, SocketService& socket);
AppDatabase::OwnerSource ownerSourceFor(const AuthNotifier& auth);

// Connects both for the process's shared objects. Start-up calls it once.
void connectSessionHooks(Container& container);

} // namespace rododav
