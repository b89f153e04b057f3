#pragma once

#include "core/container/provider.h"
#include "core/util/one_shot_timers.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace rododav {

class Container;

// The orderly end of the app: close the database (waiting at most 2 s),
// destroy the window, exit with code 0. Every failure on the way is ignored,
// so the process always ends with code 0.
class AppQuitter : public QObject {
    Q_OBJECT

public:
    using CloseDatabase = std::function<QCoro::Task<>()>;
    using DestroyWindow = std::function<void()>;
    // Orderly: everything was closed, unwind normally. Abandon: the database
    // close hung or failed and its worker may still run; leave at once
    // (a process that exits normally with a live worker thread aborts).
    enum class ExitPath { Orderly, Abandon };
    using ExitProcess = std::function<void(int code, ExitPath path)>;

    static constexpr std::chrono::milliseconds kCloseTimeout { 2000 };

    // Without `exitProcess` the real process exit; without `timers` real timers.
    AppQuitter(CloseDatabase closeDatabase, DestroyWindow destroyWindow, ExitProcess exitProcess = {}, OneShotTimers* timers = nullptr,
        QObject* parent = nullptr);
    ~AppQuitter() override;

    // Starts quitting; later calls while it runs are ignored.
    Q_INVOKABLE void quitApp();

    bool isQuitting() const { return m_quitting; }

    static void exitProcess(int code, ExitPath path);

private:
    QCoro::Task<> closeThenFinish();
    void finish(ExitPath path);

    CloseDatabase m_closeDatabase;
    DestroyWindow m_destroyWindow;
    ExitProcess m_exitProcess;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    OneShotTimers& m_timers;
    OneShotTimers::Id m_timeout = 0;
    bool m_quitting = false;
    bool m_finished = false;
};

// Closes the process-wide AppDatabase and destroys every top-level window.
extern const Provider<AppQuitter> appQuitterProvider;

// The one way the app ends itself in an orderly manner.
void quitApp(Container& container);

} // namespace rododav
