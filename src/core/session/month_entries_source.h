#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/models/time_entry.h"

#include <QDate>
#include <QList>
#include <QString>

namespace rododav {

// The calendar's month queries: one member per month, keyed by
// monthEntriesKey(first day, last day); each holds the first page (at most
// 500) of the user's entries from the first to the last local day. Kept
// per identity scope: fetched when first watched, kept until the scope goes.
extern const ProviderFamily<AsyncValue<QList<TimeEntry>>> _monthEntriesProvider;

// "yyyy-MM-dd|yyyy-MM-dd".
QString monthEntriesKey(const QDate& firstDay, const QDate& lastDay);

} // namespace rododav
