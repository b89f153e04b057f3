#pragma once

#include "core/container/provider.h"

#include <QCoroTask>
#include <QObject>

namespace rododav {

class KeepAwake;

// Keeps the machine and the display awake while a tracking session runs.
// Both calls are idempotent and return at once; the desktop's answer arrives
// later, and the mark is set only when the desktop agreed (a refused call is
// logged as a failure and leaves the mark as it was, so the next call tries
// again). Calls made while one is on its way are applied in order after it.
class PowerService : public QObject {
    Q_OBJECT

public:
    explicit PowerService(KeepAwake& backend, QObject* parent = nullptr);

    void preventSleep();
    void allowSleep();

    // Whether sleep is being prevented (the desktop confirmed it).
    bool isPreventingSleep() const { return m_marked; }
    bool isBusy() const { return m_busy; }

private:
    void pump();
    QCoro::Task<> apply(bool prevent);

    KeepAwake& m_backend;
    bool m_wanted = false;
    bool m_marked = false;
    bool m_busy = false;
};

// The process's one power service.
extern const Provider<PowerService> powerServiceProvider;

} // namespace rododav
