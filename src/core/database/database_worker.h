#pragma once

#include "core/util/wakeup.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

namespace SQLite {
class Database;
}

namespace rododav {

// The one background thread that owns the SQLite connection. Jobs run one at
// a time in the order they were issued; the caller's coroutine resumes on its
// own thread when its job is done. The connection is opened (and the file
// created or upgraded) by the first job; when opening fails the job fails and
// the next job tries again, except for a file of a newer version that we
// cannot use: that error is kept and every later job fails with it. Errors of
// a job reach the awaiting caller unchanged.
class DatabaseWorker {
public:
    using Opener = std::function<std::unique_ptr<SQLite::Database>()>;

    explicit DatabaseWorker(Opener opener);
    ~DatabaseWorker(); // waits for the jobs already issued
    DatabaseWorker(const DatabaseWorker&) = delete;
    DatabaseWorker& operator=(const DatabaseWorker&) = delete;

    template <class T> QCoro::Task<T> run(std::function<T(SQLite::Database&)> job)
    {
        return onWorker<T>([this, job = std::move(job)] { return job(connection()); });
    }

    // Closes the connection once the jobs issued before have run; later jobs
    // fail with DatabaseClosedError.
    QCoro::Task<> close();

private:
    // What a job leaves for its caller. Written on the worker before the
    // caller is woken; read on the caller's thread after.
    template <class T> struct JobOutcome {
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value; // unused for void
        std::exception_ptr error;
    };

    // Where a finished job's answer goes: the caller's event dispatcher,
    // forgotten (under the lock) as the dispatcher goes, so that a job
    // ending later posts nothing to an object that is gone.
    struct Delivery {
        std::mutex mutex;
        QObject* home = nullptr;
    };

    // Runs the job on the worker and resumes the caller on its own thread
    // with one queued call to the thread's event dispatcher: lighter than a
    // future and its watcher, which cost an object and three events per
    // statement. When the dispatcher goes first (the thread or the
    // application has ended) that call would be dropped and the caller never
    // resumed: it is resumed at once, with AwaitAbandoned. A caller whose
    // frame is gone is not resumed.
    template <class T> QCoro::Task<T> onWorker(std::function<T()> work)
    {
        auto outcome = std::make_shared<JobOutcome<T>>();
        auto delivery = std::make_shared<Delivery>();
        delivery->home = QAbstractEventDispatcher::instance(QThread::currentThread());
        if (!delivery->home) {
            delivery->home = QCoreApplication::instance();
        }
        // Connected before the wait's own watch, so the dispatcher is
        // forgotten before the abandoned caller runs on.
        const QMetaObject::Connection forget = delivery->home ? QObject::connect(delivery->home, &QObject::destroyed,
                                                   [delivery] {
                                                       const std::lock_guard<std::mutex> lock(delivery->mutex);
                                                       delivery->home = nullptr;
                                                   })
                                                              : QMetaObject::Connection();
        const auto unhook = qScopeGuard([forget] { QObject::disconnect(forget); });
        const std::shared_ptr<Wakeup> done = Wakeup::watching({ delivery->home });
        m_pool.start([work = std::move(work), outcome, delivery, caller = std::weak_ptr<Wakeup>(done)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    work();
                } else {
                    outcome->value = work();
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(delivery->mutex);
            if (delivery->home) {
                QMetaObject::invokeMethod(
                    delivery->home,
                    [caller] {
                        if (const std::shared_ptr<Wakeup> waiting = caller.lock()) {
                            waiting->wake();
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
        co_await *done;
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        if constexpr (!std::is_void_v<T>) {
            co_return std::move(*outcome->value);
        }
    }

    SQLite::Database& connection(); // worker thread only

    Opener m_opener;
    std::unique_ptr<SQLite::Database> m_db; // touched only on the worker thread
    bool m_closed = false; // likewise
    std::exception_ptr m_lastingError; // likewise
    QThreadPool m_pool;
};

} // namespace rododav
