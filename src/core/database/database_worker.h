#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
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
        std::coroutine_handle<> caller;
        bool abandoned = false; // the caller's frame is gone (caller's thread only)
    };

    // Marks the outcome abandoned when the awaiting frame goes, so that a job
    // ending after that resumes nothing.
    template <class T> struct Abandoning {
        std::shared_ptr<JobOutcome<T>> outcome;
        ~Abandoning() { outcome->abandoned = true; }
    };

    // Runs the job on the worker and resumes the caller on its own thread
    // with one queued call: lighter than a future and its watcher, which cost
    // an object and three events per statement.
    template <class T> class JobAwaiter {
    public:
        JobAwaiter(QThreadPool& pool, std::function<T()> work, std::shared_ptr<JobOutcome<T>> outcome)
            : m_pool(&pool), m_work(std::move(work)), m_outcome(std::move(outcome))
        {
        }

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> caller)
        {
            m_outcome->caller = caller;
            // The caller's thread's dispatcher lives on that thread: the
            // resume is queued to it.
            QObject* home = QAbstractEventDispatcher::instance(QThread::currentThread());
            if (!home) {
                home = QCoreApplication::instance();
            }
            m_pool->start([work = std::move(m_work), outcome = m_outcome, home] {
                try {
                    if constexpr (std::is_void_v<T>) {
                        work();
                    } else {
                        outcome->value = work();
                    }
                } catch (...) {
                    outcome->error = std::current_exception();
                }
                QMetaObject::invokeMethod(
                    home,
                    [outcome] {
                        if (!outcome->abandoned) {
                            outcome->caller.resume();
                        }
                    },
                    Qt::QueuedConnection);
            });
        }
        T await_resume()
        {
            if (m_outcome->error) {
                std::rethrow_exception(m_outcome->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return std::move(*m_outcome->value);
            }
        }

    private:
        QThreadPool* m_pool;
        std::function<T()> m_work;
        std::shared_ptr<JobOutcome<T>> m_outcome;
    };

    template <class T> QCoro::Task<T> onWorker(std::function<T()> work)
    {
        auto outcome = std::make_shared<JobOutcome<T>>();
        const Abandoning<T> abandoning { outcome };
        // Named: g++ 12 corrupts the heap awaiting a temporary that holds a lambda.
        JobAwaiter<T> finished(m_pool, std::move(work), outcome);
        co_return co_await finished;
    }

    SQLite::Database& connection(); // worker thread only

    Opener m_opener;
    std::unique_ptr<SQLite::Database> m_db; // touched only on the worker thread
    bool m_closed = false; // likewise
    std::exception_ptr m_lastingError; // likewise
    QThreadPool m_pool;
};

} // namespace rododav
