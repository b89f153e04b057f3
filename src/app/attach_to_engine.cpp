#include "app/attach_to_engine.h"

#include "core/services/crash/crash_reporter.h"

#include <QQmlEngine>
#include <QQmlError>

namespace rododav {

void attachToEngine(QQmlEngine& engine, CrashReporter& reporter)
{
    // The reporter is the context: the connection ends with either object.
    QObject::connect(&engine, &QQmlEngine::warnings, &reporter, [&reporter](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
            // QML errors carry their file and line in the text, not a native stack.
            reporter._captureFrameworkError(warning.toString());
        }
    });
}

} // namespace rododav
