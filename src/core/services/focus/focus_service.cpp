#include "core/services/focus/focus_service.h"

#include "core/container/container.h"
#include "core/platform/busiest_process/busiest_process_source.h"
#include "core/storage/preference_store.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QPointer>

#include <algorithm>

namespace rododav {

namespace {

    const QString kIsActive = QStringLiteral("focus_is_active");
    const QString kStartedAt = QStringLiteral("focus_started_at");
    const QString kTargetMins = QStringLiteral("focus_target_mins");
    const QString kTaskName = QStringLiteral("focus_task_name");

    std::chrono::milliseconds between(const Instant& from, const Instant& to)
    {
        return std::chrono::milliseconds((to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch()) / 1000);
    }

} // namespace

const QStringList& FocusService::distractingKeywords()
{
    static const QStringList keywords
        = { QStringLiteral("youtube"), QStringLiteral("twitter"), QStringLiteral("facebook"), QStringLiteral("instagram"),
              QStringLiteral("reddit"), QStringLiteral("tiktok"), QStringLiteral("netflix"), QStringLiteral("discord"),
              QStringLiteral("slack"), QStringLiteral("whatsapp"), QStringLiteral("telegram"), QStringLiteral("spotify") };
    return keywords;
}

bool FocusService::_isDistracting(const QString& name)
{
    const QStringList& keywords = distractingKeywords();
    return std::any_of(keywords.begin(), keywords.end(), [&](const QString& keyword) { return name.contains(keyword); });
}

FocusService::FocusService(PreferenceStore& store, BusiestProcessSource& processes, Clock clock, FocusTiming timing, QObject* parent)
    : QObject(parent), m_store(store), m_processes(processes), m_clock(std::move(clock)), m_timing(timing)
{
    m_pollTimer.setInterval(m_timing.pollInterval);
    m_tickTimer.setInterval(m_timing.tickInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { fireAndForget(_poll(), QStringLiteral("FocusService")); });
    connect(&m_tickTimer, &QTimer::timeout, this, &FocusService::_tick);
    _restore();
}

void FocusService::publish(FocusState state)
{
    m_state = std::move(state);
    emit changed();
}

void FocusService::startTimers()
{
    m_pollTimer.start();
    m_tickTimer.start();
}

void FocusService::stopTimers()
{
    m_pollTimer.stop();
    m_tickTimer.stop();
}

void FocusService::forgetLastSeen()
{
    m_lastName.reset();
    m_lastPollAt.reset();
}

void FocusService::start()
{
    ++m_generation;
    m_timeMap.clear();
    forgetLastSeen();
    FocusState next;
    next.isActive = true;
    next.startedAt = nowFrom(m_clock).toLocal();
    next.targetMinutes = m_state.targetMinutes;
    publish(next);
    stopTimers();
    startTimers();
    fireAndForget(_persist(), QStringLiteral("FocusService"));
}

void FocusService::pause()
{
    if (!m_state.isActive || m_state.isPaused) {
        return;
    }
    ++m_generation;
    stopTimers();
    forgetLastSeen();
    publish(m_state.copyWith({ .isPaused = true }));
}

void FocusService::resume()
{
    if (!m_state.isActive || !m_state.isPaused) {
        return;
    }
    ++m_generation;
    publish(m_state.copyWith({ .isPaused = false }));
    stopTimers();
    startTimers();
}

void FocusService::stop()
{
    ++m_generation;
    stopTimers();
    publish(m_state.copyWith({ .isActive = false, .isPaused = false }));
    fireAndForget(_clearPersisted(), QStringLiteral("FocusService"));
}

void FocusService::dispose()
{
    ++m_generation;
    stopTimers();
}

void FocusService::_tick()
{
    if (!m_state.isActive || m_state.isPaused || !m_state.startedAt) {
        return;
    }
    publish(m_state.copyWith({ .elapsed = between(*m_state.startedAt, nowFrom(m_clock)) }));
}

QCoro::Task<> FocusService::_poll()
{
    if (m_polling) {
        co_return;
    }
    m_polling = true;
    const quint64 generation = m_generation;
    QPointer<FocusService> alive(this);
    QString name;
    try {
        auto reading = m_processes.busiestWindowedProcess();
        name = co_await std::move(reading);
    } catch (...) {
        if (alive) {
            m_polling = false;
            log::warning("FocusService", QStringLiteral("Poll error: ") + describeException(std::current_exception()));
        }
        co_return;
    }
    if (!alive) {
        co_return;
    }
    m_polling = false;
    // Started before the last start, pause or stop: its interval belongs to nobody.
    if (generation != m_generation) {
        co_return;
    }
    name = name.trimmed().toLower();
    if (name.isEmpty()) {
        co_return;
    }
    const Instant now = nowFrom(m_clock);
    if (m_lastName && m_lastPollAt) {
        m_timeMap[*m_lastName] += between(*m_lastPollAt, now);
    }
    m_lastName = name;
    m_lastPollAt = now;
    QList<FocusAppUsage> distracting;
    for (const auto& [process, duration] : m_timeMap) {
        if (_isDistracting(process)) {
            distracting.append(FocusAppUsage { process, duration, true });
        }
    }
    std::stable_sort(
        distracting.begin(), distracting.end(), [](const FocusAppUsage& a, const FocusAppUsage& b) { return a.duration > b.duration; });
    publish(m_state.copyWith({ .distractingApps = distracting }));
}

void FocusService::_restore()
{
    try {
        if (m_store.getBool(kIsActive) != true) {
            return;
        }
        const Instant now = nowFrom(m_clock);
        std::optional<Instant> startedAt;
        if (const std::optional<QString> text = m_store.getString(kStartedAt)) {
            startedAt = Instant::parseIso8601(*text);
        }
        const Instant start = (startedAt ? *startedAt : now).toLocal();
        FocusState next;
        next.isActive = true;
        next.startedAt = start;
        next.elapsed = between(start, now);
        next.targetMinutes = static_cast<int>(m_store.getInt(kTargetMins).value_or(60));
        next.taskName = m_store.getString(kTaskName);
        publish(next);
        startTimers();
    } catch (...) {
        log::warning("FocusService", QStringLiteral("restore error: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<> FocusService::_persist()
{
    QPointer<FocusService> alive(this);
    PreferenceStore* store = &m_store;
    try {
        auto active = store->setBool(kIsActive, m_state.isActive);
        co_await std::move(active);
        if (!alive) {
            co_return;
        }
        auto target = store->setInt(kTargetMins, m_state.targetMinutes);
        co_await std::move(target);
        if (!alive) {
            co_return;
        }
        if (m_state.startedAt) {
            auto started = store->setString(kStartedAt, m_state.startedAt->toLocal().toIso8601());
            co_await std::move(started);
        } else {
            auto removed = store->remove(kStartedAt);
            co_await std::move(removed);
        }
        if (!alive) {
            co_return;
        }
        if (m_state.taskName) {
            auto task = store->setString(kTaskName, *m_state.taskName);
            co_await std::move(task);
        } else {
            auto removed = store->remove(kTaskName);
            co_await std::move(removed);
        }
    } catch (...) {
        if (alive) {
            log::warning("FocusService", QStringLiteral("persist error: ") + describeException(std::current_exception()));
        }
    }
}

QCoro::Task<> FocusService::_clearPersisted()
{
    try {
        const QStringList keys { kIsActive, kStartedAt, kTaskName };
        auto removed = m_store.removeKeys(keys);
        co_await std::move(removed);
    } catch (...) {
        // Ignored: a session left behind is restored and can be stopped again.
    }
}

const Provider<FocusService> focusServiceProvider { "focusServiceProvider",
    [](Container& c) { return std::make_unique<FocusService>(c.read(preferenceStoreProvider), c.read(busiestProcessSourceProvider)); } };

} // namespace rododav
