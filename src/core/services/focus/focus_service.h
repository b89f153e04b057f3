#pragma once

#include "core/container/provider.h"
#include "core/services/focus/focus_state.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>

namespace rododav {

class BusiestProcessSource;
class PreferenceStore;

struct FocusTiming {
    std::chrono::milliseconds pollInterval { std::chrono::seconds(5) };
    std::chrono::milliseconds tickInterval { std::chrono::seconds(1) };
};

// Focus mode: counts the time since the session began once a second and,
// every five seconds, asks which windowed process is busiest; the time
// between two polls goes to the process seen at the earlier one. Processes
// whose names hold a distracting keyword are published with their time. A
// running session is kept under the "focus_" keys and resumes when the
// service is next created.
class FocusService : public QObject {
    Q_OBJECT

public:
    static const QStringList& distractingKeywords(); // the twelve, in order

    // Restores a stored session at once (the store serves reads from memory),
    // so no start or stop can be overwritten by a restore still under way.
    FocusService(
        PreferenceStore& store, BusiestProcessSource& processes, Clock clock = {}, FocusTiming timing = {}, QObject* parent = nullptr);

    const FocusState& state() const { return m_state; }

    void start();
    void pause();
    void resume();
    void stop();
    // Stops both timers (the container's end of the service).
    void dispose();

    // The timer steps, public for tests. A poll is skipped while one is
    // still running, and a poll started before the last start, pause, resume
    // or stop changes nothing.
    void _tick();
    QCoro::Task<> _poll();

    bool isPolling() const { return m_polling; }
    bool timersRunning() const { return m_pollTimer.isActive() || m_tickTimer.isActive(); }

    static bool _isDistracting(const QString& name);

signals:
    void changed();

private:
    void publish(FocusState state);
    void startTimers();
    void stopTimers();
    void forgetLastSeen();
    void _restore();
    QCoro::Task<> _persist();
    QCoro::Task<> _clearPersisted();

    PreferenceStore& m_store;
    BusiestProcessSource& m_processes;
    Clock m_clock;
    FocusTiming m_timing;
    FocusState m_state;
    QTimer m_pollTimer;
    QTimer m_tickTimer;
    std::map<QString, std::chrono::milliseconds> m_timeMap;
    std::optional<QString> m_lastName;
    std::optional<Instant> m_lastPollAt;
    bool m_polling = false;
    quint64 m_generation = 0;
};

extern const Provider<FocusService> focusServiceProvider;

} // namespace rododav
