/*
 * Records each keep-awake request as "prevent" or "allow" in calls before checking refuse. A
 * refused call is therefore still recorded, then throws instead of completing.
 */
#pragma once

#include "core/platform/keep_awake/keep_awake.h"

#include <QStringList>

#include <stdexcept>

namespace rododav::test {

// Records the calls; fails them while `refuse` is set.
class FakeKeepAwake : public KeepAwake {
public:
    QCoro::Task<> preventSleep() override
    {
        calls << QStringLiteral("prevent");
        if (refuse) {
            throw std::runtime_error("refused by the desktop");
        }
        co_return;
    }
    QCoro::Task<> allowSleep() override
    {
        calls << QStringLiteral("allow");
        if (refuse) {
            throw std::runtime_error("refused by the desktop");
        }
        co_return;
    }

    QStringList calls;
    bool refuse = false;
};

} // namespace rododav::test
