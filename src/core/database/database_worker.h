#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace SQLite {
class Database;
}

namespace rododav {

// The one background thread that owns the SQLite connection. Jobs run one at
// a time in the order they were issued; the caller's coroutine resumes on its
// own thread when its job is done. The connection is opened (and the file
// created or upgraded) by the first job; when opening fails the job fails and
// the next job tries again, except for a file of a newer version that we
// cannot use: that error is kept and every later job fails with it. Errors of a job reach the awaiting caller
// unchanged (QtConcurrent would wrap them in QUnhandledException).
class DatabaseWorker {
public:
    using Opener = std::function<std::unique_ptr<SQLite::Database>()>;

    explicit DatabaseWorker(Opener opener);
    ~DatabaseWorker(); // waits for the jobs already issued
    DatabaseWorker(const DatabaseWorker&) = delete;
    DatabaseWorker& operator=(const DatabaseWorker&) = delete;

    template <class T> QCoro::Task<T> run(std::function<T(SQLite::Database&)> job)
    {
        QFuture<T> future = submit<T>(std::move(job));
        co_return co_await future;
    }

    // Closes the connection once the jobs issued before have run; later jobs
    // fail with DatabaseClosedError.
    QCoro::Task<> close();

private:
    template <class T> QFuture<T> submit(std::function<T(SQLite::Database&)> job)
    {
        auto work = [this, job = std::move(job)](QPromise<T>& promise) {
            try {
                if constexpr (std::is_void_v<T>) {
                    job(connection());
                } else {
                    promise.addResult(job(connection()));
                }
            } catch (...) {
                promise.setException(std::current_exception());
            }
        };
        return QtConcurrent::run(&m_pool, std::move(work));
    }

    SQLite::Database& connection(); // worker thread only

    Opener m_opener;
    std::unique_ptr<SQLite::Database> m_db; // touched only on the worker thread
    bool m_closed = false; // likewise
    std::exception_ptr m_lastingError; // likewise
    QThreadPool m_pool;
};

} // namespace rododav
