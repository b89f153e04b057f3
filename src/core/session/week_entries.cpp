/*
 * Loads the current week's time entries on demand and drops them when the account changes. The
 * provider wires in a fetch from a given Monday, the auth notifier and the data clock. The first
 * value is built unloaded, ensureLoaded starts it once, and an account change swaps in a fresh
 * unloaded value and clears the filter.
 */
#include "core/session/week_entries.h"

#include "core/container/container.h"
#include "core/providers/auth_provider.h"
#include "core/services/api/rododav_api.h"
#include "core/session/rododav_data_sources.h"

namespace rododav {

const Provider<WeekEntries> entriesProvider { "entriesProvider", [](Container& container) {
                                                 RododavApi* api = &container.read(rododavApiProvider);
                                                 return std::make_unique<WeekEntries>(
                                                     [api](QString startDate) { return api->getTimeEntries(200, startDate); },
                                                     &container.read(authStateProvider), container.read(dataSourceClockProvider));
                                             } };

namespace {
    QString accountOf(AuthNotifier* auth)
    {
        // Without a notifier the account stays empty, so it never changes.
        if (!auth) {
            return {};
        }
        const AuthState state = auth->current();
        // The account is written "userId/orgId", for example "u1/o2", so a change of organisation
        // alone also counts as a new account.
        return state.userId() + QLatin1Char('/') + state.orgId();
    }
} // namespace

WeekEntries::WeekEntries(Fetch fetch, AuthNotifier* auth, Clock clock, QObject* parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_auth(auth), m_clock(std::move(clock))
{
    m_account = accountOf(auth);
    replaceEntries();
    if (auth) {
        connect(&auth->state(), &AsyncValueBase::changed, this, &WeekEntries::onAccountChanged);
    }
}

QString WeekEntries::mondayOf(const QDate& day)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Sunday steps back six days and a
    // Monday stays put.
    return day.addDays(-(day.dayOfWeek() - 1)).toString(QStringLiteral("yyyy-MM-dd"));
}

void WeekEntries::replaceEntries()
{
    if (m_entries) {
        // The old value is disconnected first, so its later changes no longer reach this object.
        m_entries->disconnect(this);
        m_entries->deleteLater();
    }
    // The new value is not loaded here; clearing m_started lets the next ensureLoaded start it.
    m_started = false;
    WeekEntries* self = this;
    m_entries = new AsyncValue<QList<TimeEntry>>(
        [self]() {
            // The Monday is computed when the load starts.
            return self->m_fetch(mondayOf(self->today()));
        },
        false, this);
    connect(m_entries, &AsyncValueBase::changed, this, &WeekEntries::changed);
}

void WeekEntries::ensureLoaded()
{
    if (!m_started) {
        invalidate();
    }
}

void WeekEntries::invalidate()
{
    m_started = true;
    m_entries->invalidate();
}

void WeekEntries::setFilter(std::optional<QString> projectName)
{
    if (projectName != m_filter) {
        m_filter = std::move(projectName);
        emit filterChanged();
    }
}

void WeekEntries::onAccountChanged()
{
    const QString account = accountOf(m_auth);
    if (account == m_account) {
        return;
    }
    m_account = account;
    // The next page to show the week loads it for the new account.
    replaceEntries();
    // The filter named the old account's projects, so it is reset; setFilter emits filterChanged
    // only if a filter was set.
    setFilter(std::nullopt);
    // changed is emitted here because the new value has not emitted anything yet.
    emit changed();
}

} // namespace rododav
