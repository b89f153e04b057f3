#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/models/time_entry.h"
#include "core/util/clock.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace rododav {

class RododavApi;

// This week's entries (`entriesProvider`) and the page's project filter: a
// lazily loaded list in the server's order, kept until it is invalidated.
// Kept per identity scope, so both go with the signed-in user or
// organisation.
class WeekEntries : public QObject {
    Q_OBJECT

public:
    using Fetch = std::function<QCoro::Task<QList<TimeEntry>>(QString startDate)>;

    explicit WeekEntries(Fetch fetch, Clock clock = {}, QObject* parent = nullptr);

    AsyncValue<QList<TimeEntry>>& entries() { return *m_entries; }
    // Starts the first load when none has run yet.
    void ensureLoaded();
    // A new load with a newly computed Monday; the shown result stays meanwhile.
    void invalidate();

    const std::optional<QString>& filter() const { return m_filter; }
    void setFilter(std::optional<QString> projectName);

    // Today's local date.
    QDate today() const { return nowFrom(m_clock).toLocal().toDateTime().date(); }
    // The Monday of the local week of `day`, written yyyy-MM-dd.
    static QString mondayOf(const QDate& day);

signals:
    void changed();
    void filterChanged();

private:
    Fetch m_fetch;
    Clock m_clock;
    AsyncValue<QList<TimeEntry>>* m_entries = nullptr; // child
    bool m_started = false;
    std::optional<QString> m_filter;
};

extern const Provider<WeekEntries> entriesProvider;

} // namespace rododav
