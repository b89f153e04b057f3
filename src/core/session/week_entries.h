#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/models/time_entry.h"
#include "core/providers/auth_provider.h"
#include "core/util/clock.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace rododav {

class AuthNotifier;
class RododavApi;

// This week's entries (`entriesProvider`) and the page's project filter: a
// lazily loaded list in the server's order, kept for the run until it is
// invalidated. Both are dropped when the signed-in user or organisation
// changes, so nobody sees the previous account's week.
class WeekEntries : public QObject {
    Q_OBJECT

public:
    using Fetch = std::function<QCoro::Task<QList<TimeEntry>>(QString startDate)>;

    // `auth` may be null (no account watch).
    WeekEntries(Fetch fetch, AuthNotifier* auth, Clock clock = {}, QObject* parent = nullptr);

    // The current value; replaced (not refilled) when the account changes.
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
    void replaceEntries();
    void onAccountChanged();

    Fetch m_fetch;
    QPointer<AuthNotifier> m_auth;
    Clock m_clock;
    AsyncValue<QList<TimeEntry>>* m_entries = nullptr; // child
    bool m_started = false;
    std::optional<QString> m_filter;
    QString m_account;
};

extern const Provider<WeekEntries> entriesProvider;

} // namespace rododav
