#include "core/tracking/rododav_data_sources.h"

#include "core/services/api/rododav_api.h"

#include <QPointer>

#include <array>
#include <coroutine>
#include <memory>
#include <utility>

namespace rododav {

namespace {
    // Free coroutines with their parameters by value: a fetch closure may go
    // while its fetch waits.
    QCoro::Task<RododavApi*> apiOf(QPointer<Container> container)
    {
        if (!container) {
            throw std::logic_error("the container is gone");
        }
        co_return &container->read(rododavApiProvider);
    }

    // The first page is shown while the rest of the list is read.
    QCoro::Task<QList<Project>> fetchProjects(QPointer<Container> container, AsyncValue<QList<Project>>::ShowPart showPart)
    {
        RododavApi* api = co_await apiOf(container);
        auto call = api->getProjects(showPart);
        co_return co_await std::move(call);
    }

    QCoro::Task<QList<Task>> fetchTasks(QPointer<Container> container, QString projectId, AsyncValue<QList<Task>>::ShowPart showPart)
    {
        RododavApi* api = co_await apiOf(container);
        auto call = api->getTasksByProject(projectId, showPart);
        co_return co_await std::move(call);
    }

    QCoro::Task<QList<TimeEntry>> fetchTodayEntries(QPointer<Container> container)
    {
        RododavApi* api = co_await apiOf(container);
        const QDate today = nowFrom(container->read(dataSourceClockProvider)).toLocal().toDateTime().date();
        auto call = api->getTimeEntries(100, RododavApi::_fmtDate(today));
        co_return co_await std::move(call);
    }

    QCoro::Task<std::optional<TimeEntry>> fetchActiveEntry(QPointer<Container> container)
    {
        RododavApi* api = co_await apiOf(container);
        auto call = api->getActiveEntry();
        co_return co_await std::move(call);
    }

    QCoro::Task<QJsonObject> fetchWeekly(QPointer<Container> container)
    {
        RododavApi* api = co_await apiOf(container);
        auto call = api->getWeeklySummary();
        co_return co_await std::move(call);
    }

    QCoro::Task<QJsonObject> fetchDashboard(QPointer<Container> container)
    {
        RododavApi* api = co_await apiOf(container);
        auto call = api->getDashboardSummary();
        co_return co_await std::move(call);
    }

    // Resumes on the source's next change, or when the source goes (it never
    // changes again, and a wait left hanging would keep its frames for ever).
    // QCoro's signal awaiter is not used: its queued connection is only cut
    // when the first call arrives, so two changes emitted in one turn reach a
    // second call into an awaiter that is gone. Here the handle is shared and
    // taken by the first call.
    struct NextChange {
        QPointer<AsyncValueBase> source;

        bool await_ready() const noexcept { return source.isNull(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            auto waiting = std::make_shared<std::coroutine_handle<>>(handle);
            auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
            const auto resume = [waiting, connections] {
                for (const QMetaObject::Connection& connection : *connections) {
                    QObject::disconnect(connection);
                }
                if (std::coroutine_handle<> resumed = std::exchange(*waiting, {})) {
                    resumed.resume();
                }
            };
            (*connections)[0] = QObject::connect(source.data(), &AsyncValueBase::changed, source.data(), resume, Qt::QueuedConnection);
            (*connections)[1] = QObject::connect(source.data(), &QObject::destroyed, resume);
        }
        void await_resume() const noexcept { }
    };

    // Waits until the source has no refresh running.
    QCoro::Task<> settled(QPointer<AsyncValueBase> source)
    {
        while (source && source->isLoading()) {
            NextChange change { source };
            co_await change;
        }
    }

    QCoro::Task<TodaySummary> computeSummary(
        QPointer<AsyncValue<QList<TimeEntry>>> entries, QPointer<AsyncValue<std::optional<TimeEntry>>> active, Clock clock)
    {
        auto entriesSettled = settled(entries.data());
        co_await std::move(entriesSettled);
        auto activeSettled = settled(active.data());
        co_await std::move(activeSettled);
        if (!entries || !active) {
            throw std::logic_error("a source of today's summary is gone");
        }
        if (entries->hasError()) {
            std::rethrow_exception(entries->error());
        }
        if (active->hasError()) {
            std::rethrow_exception(active->error());
        }
        const QList<TimeEntry> list = entries->value().value_or(QList<TimeEntry>());
        const std::optional<TimeEntry> running = active->value().value_or(std::nullopt);
        co_return _computeTodaySummary(list, running, nowFrom(clock));
    }
} // namespace

const Provider<Clock> dataSourceClockProvider { "dataSourceClockProvider",
    [](Container&) { return std::make_unique<Clock>(systemClock()); } };

const Provider<AsyncValue<QList<Project>>> projectsProvider { "projectsProvider",
    [](Container& c) {
        QPointer<Container> container(&c);
        return std::make_unique<AsyncValue<QList<Project>>>(AsyncValue<QList<Project>>::FetchInParts(
            [container](AsyncValue<QList<Project>>::ShowPart showPart) { return fetchProjects(container, std::move(showPart)); }));
    },
    ProviderScope::identity };

const ProviderFamily<AsyncValue<QList<Task>>> tasksForProjectProvider { "tasksForProjectProvider",
    [](Container& c, const QString& projectId) {
        QPointer<Container> container(&c);
        return std::make_unique<AsyncValue<QList<Task>>>(
            AsyncValue<QList<Task>>::FetchInParts([container, projectId](AsyncValue<QList<Task>>::ShowPart showPart) {
                return fetchTasks(container, projectId, std::move(showPart));
            }));
    },
    ProviderScope::identity };

const Provider<AsyncValue<QList<TimeEntry>>> todayEntriesProvider { "todayEntriesProvider",
    [](Container& c) {
        QPointer<Container> container(&c);
        return std::make_unique<AsyncValue<QList<TimeEntry>>>([container] { return fetchTodayEntries(container); });
    },
    ProviderScope::identity };

const Provider<AsyncValue<std::optional<TimeEntry>>> activeEntryProvider { "activeEntryProvider",
    [](Container& c) {
        QPointer<Container> container(&c);
        return std::make_unique<AsyncValue<std::optional<TimeEntry>>>([container] { return fetchActiveEntry(container); });
    },
    ProviderScope::identity };

const Provider<AsyncValue<TodaySummary>> todaySummaryProvider { "todaySummaryProvider",
    [](Container& c) {
        QPointer<AsyncValue<QList<TimeEntry>>> entries(&c.read(todayEntriesProvider));
        QPointer<AsyncValue<std::optional<TimeEntry>>> active(&c.read(activeEntryProvider));
        const Clock clock = c.read(dataSourceClockProvider);
        auto summary
            = std::make_unique<AsyncValue<TodaySummary>>([entries, active, clock] { return computeSummary(entries, active, clock); });
        // Computed again whenever a source settles (a refresh ended).
        AsyncValue<TodaySummary>* target = summary.get();
        const auto recompute = [target, entries, active] {
            if (entries && active && !entries->isLoading() && !active->isLoading()) {
                target->invalidate();
            }
        };
        QObject::connect(entries.data(), &AsyncValueBase::changed, target, recompute);
        QObject::connect(active.data(), &AsyncValueBase::changed, target, recompute);
        return summary;
    },
    ProviderScope::identity };

const Provider<AsyncValue<QJsonObject>> weeklySummaryProvider { "weeklySummaryProvider",
    [](Container& c) {
        QPointer<Container> container(&c);
        return std::make_unique<AsyncValue<QJsonObject>>([container] { return fetchWeekly(container); });
    },
    ProviderScope::identity };

const Provider<AsyncValue<QJsonObject>> dashboardSummaryProvider { "dashboardSummaryProvider",
    [](Container& c) {
        QPointer<Container> container(&c);
        return std::make_unique<AsyncValue<QJsonObject>>([container] { return fetchDashboard(container); });
    },
    ProviderScope::identity };

void refreshTasksForProject(Container& container, const QString& projectId)
{
    if (AsyncValue<QList<Task>>* source = container.peek(tasksForProjectProvider, projectId)) {
        source->invalidate();
    }
}

} // namespace rododav
