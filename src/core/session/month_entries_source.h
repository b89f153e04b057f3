#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/models/time_entry.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

namespace rododav {

// The calendar's month queries: one member per month, keyed by
// monthEntriesKey(first day, last day); each holds the first page (at most
// 500) of the user's entries from the first to the last local day. Fetched
// when first watched, kept for the sign-in; dropped on a change of user or
// organisation (see report_cache_scope.h).
extern const ProviderFamily<AsyncValue<QList<TimeEntry>>> _monthEntriesProvider;

// "yyyy-MM-dd|yyyy-MM-dd".
QString monthEntriesKey(const QDate& firstDay, const QDate& lastDay);

// The month keys created so far, so that they can be dropped together.
struct MonthQueryKeys {
    QSet<QString> keys;
};
extern const Provider<MonthQueryKeys> monthQueryKeysProvider;

} // namespace rododav
