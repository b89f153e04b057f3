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
// 500) of the user's entries from the first to the last local day. Kept
// per identity scope: fetched when first watched, kept until the scope goes.
extern const ProviderFamily<AsyncValue<QList<TimeEntry>>> _monthEntriesProvider;

// The keys of the months kept so far in the scope, so every one of them can
// be found again (a change of an entry makes them all stale).
struct MonthQueryKeys {
    QSet<QString> keys;
};
extern const Provider<MonthQueryKeys> monthQueryKeysProvider;

// "yyyy-MM-dd|yyyy-MM-dd".
QString monthEntriesKey(const QDate& firstDay, const QDate& lastDay);

} // namespace rododav
