#pragma once

#include "core/platform/foreground_window/foreground_window_source.h"

#include <stdexcept>

namespace rododav::test {

// Answers each reading with `next` (or throws `failure` when set).
class FakeForegroundWindowSource : public ForegroundWindowSource {
public:
    QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() override
    {
        ++reads;
        if (!failure.isEmpty()) {
            throw std::runtime_error(failure.toStdString());
        }
        std::optional<ForegroundWindow> copy = next; // QCoro moves from a co_returned member
        co_return copy;
    }
    void setWindow(qint64 pid, QString name, QString title) { next = ForegroundWindow { pid, std::move(name), std::move(title) }; }

    std::optional<ForegroundWindow> next;
    QString failure;
    int reads = 0;
};

} // namespace rododav::test
