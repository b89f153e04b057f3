#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/services/gamification/gamification_service.h"
#include "core/services/templates/template_service.h"

#include <QList>

namespace rododav {

// What each person keeps on this device and never sends to the server: the
// points, streaks and achievements and the entry templates of the identity
// scope's user (the same for each of that user's organisations). Read them
// from the scope.
extern const Provider<GamificationService> gamificationProvider;
extern const Provider<TemplateService> templateServiceProvider;
// The stored templates; views invalidate it after each save and delete.
extern const Provider<AsyncValue<QList<EntryTemplate>>> templatesProvider;

} // namespace rododav
