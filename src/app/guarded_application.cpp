/*
 * Wraps every event dispatch of the process in a catch-all, so an exception from a handler is
 * logged and reported instead of unwinding through the event loop.
 */
#include "app/guarded_application.h"

#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

namespace rododav {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Taken once, so the log and the report describe the same exception.
        const std::exception_ptr error = std::current_exception();
        log::error("App", QStringLiteral("Unhandled error in an event handler: ") + describeException(error));
        reportUnhandledError(error, QStringLiteral("event handler"));
        return false;
    }
}

} // namespace rododav
