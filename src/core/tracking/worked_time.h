#pragma once

#include "core/models/time_entry.h"
#include "core/util/instant.h"

#include <QtGlobal>

#include <optional>

namespace rododav {

// The running entry's worked time as the server counts it: seconds since
// the start less the paused seconds (the entry's totalPausedTime, plus
// pauses closed here while the server could not be reached), with the pause
// under way and, for an idle pause, when the quiet time began.
class WorkedTime {
public:
    // The entry's start, paused seconds and pause as the basis.
    void take(const TimeEntry& entry);
    void clear() { *this = WorkedTime(); }

    const std::optional<Instant>& start() const { return m_start; }
    // The worked seconds at `at` while running: the server's own rule.
    qint64 secondsAt(const Instant& at) const;
    // A pause began at `at` (an idle one: the quiet time began at `idleSince`).
    void pauseStarted(const Instant& at, std::optional<Instant> idleSince);
    // The pause closed at `at` by a resume the replay will send: counted
    // the way the server will count it.
    void pauseClosed(const Instant& at, std::optional<bool> includeIdle);

private:
    std::optional<Instant> m_start;
    qint64 m_pausedSeconds = 0;
    std::optional<Instant> m_pauseStartedAt;
    std::optional<Instant> m_pauseIdleSince;
    std::optional<Instant> m_workSince; // the last moment work began, which bounds the quiet time
};

} // namespace rododav
