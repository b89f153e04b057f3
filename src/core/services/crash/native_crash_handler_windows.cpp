// Windows builds catch no fatal signals yet: std::terminate and Qt's fatal
// messages are reported by CrashHooks there as everywhere. A structured
// exception filter (SetUnhandledExceptionFilter) writing the same record is
// the place to start.
#ifdef _WIN32

#include "core/services/crash/native_crash_handler.h"

namespace rododav::native_crash {

QString install(const QString&, const QString&)
{
    return QStringLiteral("fatal signals are not caught on this platform");
}

void abortAlreadyReported()
{
}

QString ownRecordPath()
{
    return {};
}

void setHandlerTestHook(HandlerTestHook)
{
}

} // namespace rododav::native_crash

#endif
