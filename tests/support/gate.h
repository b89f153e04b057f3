#pragma once

#include <QCoroTask>

#include <coroutine>
#include <utility>
#include <vector>

namespace rododav::test {

// Holds the coroutines that wait on it until the test opens it. open()
// resumes every waiter before it returns (no event loop needed); a gate that
// goes away opens itself, so no wait outlives the test that started it.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() { open(); }

    QCoro::Task<> wait()
    {
        Waiter waiter { *this };
        co_await waiter;
    }

    void open()
    {
        const auto waiting = std::exchange(m_waiting, {});
        for (std::coroutine_handle<> handle : waiting) {
            handle.resume();
        }
    }

    int waiting() const { return static_cast<int>(m_waiting.size()); }

private:
    struct Waiter {
        Gate& gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate.m_waiting.push_back(handle); }
        void await_resume() const noexcept { }
    };

    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace rododav::test
