#pragma once

#include "core/util/one_shot_timers.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <utility>

namespace rododav::test {

// Timers that fire only when the test moves time forward. It also serves as
// the matching clock (now()), in microseconds since an arbitrary epoch.
class FakeOneShotTimers : public OneShotTimers {
public:
    explicit FakeOneShotTimers(qint64 startMicros = 1'700'000'000'000'000) : m_nowMicros(startMicros) { }

    Id start(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        const Id id = m_next++;
        m_pending.emplace(id, Pending { m_nowMicros + qint64(delay.count()) * 1000, std::move(callback) });
        return id;
    }

    void cancel(Id id) override { m_pending.erase(id); }

    qint64 nowMicros() const { return m_nowMicros; }
    std::size_t pendingCount() const { return m_pending.size(); }

    // Moves the clock forward, firing every timer that falls due, in due order.
    void advance(std::chrono::milliseconds by)
    {
        const qint64 target = m_nowMicros + qint64(by.count()) * 1000;
        for (;;) {
            auto due = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->second.dueMicros <= target && (due == m_pending.end() || it->second.dueMicros < due->second.dueMicros)) {
                    due = it;
                }
            }
            if (due == m_pending.end()) {
                break;
            }
            m_nowMicros = due->second.dueMicros;
            auto callback = std::move(due->second.callback);
            m_pending.erase(due);
            callback();
        }
        m_nowMicros = target;
    }

private:
    struct Pending {
        qint64 dueMicros;
        std::function<void()> callback;
    };
    qint64 m_nowMicros;
    Id m_next = 1;
    std::map<Id, Pending> m_pending;
};

} // namespace rododav::test
