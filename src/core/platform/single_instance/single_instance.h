#pragma once

#include "core/container/provider.h"

#include <QObject>

namespace rododav {

// One instance of the app per user session. At start-up, before any window
// exists, the process claims the session: the first one holds it and is told
// of every later launch (activationRequested: show and raise the window); a
// later one hands over to it and leaves.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        first, // this process is the session's instance: go on starting
        handedOver, // the running instance was asked to show itself: leave with 0
    };

    using QObject::QObject;

    // Runs once, before the event loop; waits a bounded time for the running
    // instance's answer. A running instance that does not answer counts as
    // none (the app starts rather than not at all).
    virtual Claim claim() = 0;

signals:
    void activationRequested();
};

// Claims nothing and always starts: the default without a backend.
class UnclaimedInstance : public SingleInstance {
    Q_OBJECT

public:
    using SingleInstance::SingleInstance;
    Claim claim() override { return Claim::first; }
};

extern const Provider<SingleInstance> singleInstanceProvider;

} // namespace rododav
