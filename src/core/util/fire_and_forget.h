#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace rododav {

// Where errors of work nobody awaits end up. The crash reporter installs
// itself here at start-up; until then the error is only logged.
using UnhandledErrorHook = std::function<void(std::exception_ptr error, const QString& context)>;
void setUnhandledErrorHook(UnhandledErrorHook hook);
void reportUnhandledError(std::exception_ptr error, const QString& context);

// Human-readable text of an exception, for log lines and crash reports.
QString describeException(std::exception_ptr error);

// Starts a task without awaiting it. QCoro drops the exception of a task
// nobody awaits, so every detached start goes through here: the error is
// logged under `component` and handed to the unhandled-error hook. Work
// abandoned because what it awaited was destroyed (AwaitAbandoned) is only
// noted.
void fireAndForget(QCoro::Task<> task, QString component);

} // namespace rododav
