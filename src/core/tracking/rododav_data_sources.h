#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/models/project.h"
#include "core/models/task.h"
#include "core/models/time_entry.h"
#include "core/services/tracking/today_summary.h"
#include "core/util/clock.h"

#include <QJsonObject>
#include <QList>

#include <optional>

namespace rododav {

class Container;

// The server's data as the workspace reads it, kept per identity scope (read
// them from the scope of the person signed in, core/identity/identity_scope.h;
// dropped with it, so a fetch for one person never lands on another's
// screen). Each is an AsyncValue created (and fetched) on first read; each
// fetch reads rododavApiProvider at that moment. A refresh keeps the previous
// value, or the previous error, until its own result arrives, so a periodic
// refresh never flickers to loading. Refresh them with refreshDataSource,
// never by dropping them from the scope (views and the summary hold on to
// them).

// The active projects, and a project's tasks (by project id), every page of
// them (RododavApi::maxListRows at most); the first page shows while the
// others are read.
extern const Provider<AsyncValue<QList<Project>>> projectsProvider;
extern const ProviderFamily<AsyncValue<QList<Task>>> tasksForProjectProvider;
// Entries whose start is on today's local date (taken when it fetches), at most 100.
extern const Provider<AsyncValue<QList<TimeEntry>>> todayEntriesProvider;
extern const Provider<AsyncValue<std::optional<TimeEntry>>> activeEntryProvider; // nothing when no entry runs
// Today's summary over the two above; computed again whenever either
// settles, failing with the error of a source that failed.
extern const Provider<AsyncValue<TodaySummary>> todaySummaryProvider;
// This week's report (Monday to Sunday) and the dashboard report; an answer
// that is no object is an error. Fetched once per scope; only a retry (or a
// change of an entry, FigureFreshness) fetches again.
extern const Provider<AsyncValue<QJsonObject>> weeklySummaryProvider;
extern const Provider<AsyncValue<QJsonObject>> dashboardSummaryProvider;

// The clock behind "today" and the running entry's seconds in the summary;
// tests override it.
extern const Provider<Clock> dataSourceClockProvider;

// Fetches again when the source exists (keeping its value meanwhile); a
// source nobody has read yet is left alone, its first reader fetches it.
template <class T> void refreshDataSource(Container& container, const Provider<AsyncValue<T>>& provider);
void refreshTasksForProject(Container& container, const QString& projectId);

} // namespace rododav

#include "core/container/container.h"

namespace rododav {

template <class T> void refreshDataSource(Container& container, const Provider<AsyncValue<T>>& provider)
{
    if (AsyncValue<T>* source = container.peek(provider)) {
        source->invalidate();
    }
}

} // namespace rododav
