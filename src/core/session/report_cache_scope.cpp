/*
 * Clears the cached reports and month queries when the signed-in user or organisation changes,
 * then refetches the weekly and dashboard reports if someone is signed in. The provider builds one
 * ReportCacheScope and applies the current auth state at once. It applies it again on each change
 * of that state, so the first identity seen is only recorded and each later different one triggers
 * the clearing.
 */
#include "core/session/report_cache_scope.h"

#include "core/container/container.h"
#include "core/providers/auth_provider.h"
#include "core/session/month_entries_source.h"
#include "core/session/rododav_data_sources.h"

namespace rododav {

ReportCacheScope::ReportCacheScope(Container& container, QObject* parent) : QObject(parent), m_container(container)
{
}

void ReportCacheScope::apply(const QString& userId, const QString& orgId)
{
    // The key joins user id and org id with a newline, for example "u1\no2". An empty user id
    // gives an empty key whatever the org, which marks a sign-out.
    const QString scope = userId.isEmpty() ? QString() : userId + QLatin1Char('\n') + orgId;
    if (!m_started) {
        // Whatever was fetched before belongs to the first sign-in seen.
        m_started = true;
        m_scope = scope;
        return;
    }
    if (scope == m_scope) {
        return;
    }
    m_scope = scope;
    // A report that comes back null from peek is skipped, so only existing values are cleared.
    AsyncValue<QJsonObject>* reports[] = { m_container.peek(weeklySummaryProvider), m_container.peek(dashboardSummaryProvider) };
    for (AsyncValue<QJsonObject>* report : reports) {
        if (report) {
            report->clear();
        }
    }
    // Each month key recorded in monthQueryKeysProvider is looked up, and months that peek does
    // not find are skipped.
    for (const QString& key : m_container.read(monthQueryKeysProvider).keys) {
        if (auto* month = m_container.peek(_monthEntriesProvider, key)) {
            month->clear();
        }
    }
    // While signed out the caches stay empty, and nothing is fetched until a sign-in changes the
    // key again.
    if (scope.isEmpty()) {
        return;
    }
    // Only the weekly report and the dashboard are refetched here; cleared months wait until they
    // are watched again.
    for (AsyncValue<QJsonObject>* report : reports) {
        if (report) {
            report->invalidate();
        }
    }
}

const Provider<ReportCacheScope> reportCacheScopeProvider { "reportCacheScopeProvider", [](Container& c) {
                                                               auto scope = std::make_unique<ReportCacheScope>(c);
                                                               AuthNotifier& auth = c.read(authStateProvider);
                                                               ReportCacheScope* target = scope.get();
                                                               // A state that is neither authenticated nor finished
                                                               // loading applies nothing, so a sign-in under way is
                                                               // not taken for a sign-out.
                                                               const auto update = [target, &auth] {
                                                                   const AuthState state = auth.current();
                                                                   if (state.isAuthenticated()) {
                                                                       target->apply(state.userId(), state.orgId());
                                                                   } else if (!auth.state().isLoading()) {
                                                                       target->apply({}, {});
                                                                   }
                                                               };
                                                               update();
                                                               // The connection uses target as its context, so it
                                                               // ends when the scope object is destroyed.
                                                               QObject::connect(&auth.state(), &AsyncValueBase::changed, target, update);
                                                               return scope;
                                                           } };

} // namespace rododav
