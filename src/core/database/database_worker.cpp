/*
 * Runs every database job on a single pool thread that never expires, so the SQLite connection
 * stays on one thread; connection() opens the database lazily on that thread and remembers only a
 * too-new-file error, so every later job fails with it without calling the opener again.
 */
#include "core/database/database_worker.h"

#include "core/database/database_error.h"

#include <SQLiteCpp/Database.h>

namespace rododav {

DatabaseWorker::DatabaseWorker(Opener opener) : m_opener(std::move(opener))
{
    // One thread that never retires: the connection stays on it for good.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

DatabaseWorker::~DatabaseWorker()
{
    m_pool.waitForDone();
}

SQLite::Database& DatabaseWorker::connection()
{
    if (m_closed) {
        throw DatabaseClosedError();
    }
    if (m_lastingError) {
        std::rethrow_exception(m_lastingError);
    }
    if (!m_db) {
        // Any other opening error leaves m_db empty and is not kept, so the next job retries the
        // opener.
        try {
            m_db = m_opener();
        } catch (const DatabaseTooNewError&) {
            m_lastingError = std::current_exception();
            throw;
        }
    }
    return *m_db;
}

QCoro::Task<> DatabaseWorker::close()
{
    return onWorker<void>([this] {
        m_closed = true;
        m_db.reset();
    });
}

} // namespace rododav
