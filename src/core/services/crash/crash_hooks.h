#pragma once

#include <QtGlobal>

#include <exception>

namespace rododav {

class CrashReporter;

// Routes the process's error channels into a crash reporter while it lives:
// - errors of fire-and-forget work (the unhandled-error hook);
// - Qt's critical and fatal messages, chained with the message handler that
//   was installed before, so every line still prints;
// - std::terminate: the report is written synchronously, then the previous
//   terminate handler (by default, abort) runs.
// One at a time; destroying it puts the previous handlers back.
class CrashHooks {
public:
    explicit CrashHooks(CrashReporter& reporter);
    ~CrashHooks();
    CrashHooks(const CrashHooks&) = delete;
    CrashHooks& operator=(const CrashHooks&) = delete;

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    [[noreturn]] static void handleTerminate();

    CrashReporter& m_reporter;
    QtMessageHandler m_previousMessageHandler = nullptr;
    std::terminate_handler m_previousTerminate = nullptr;
};

} // namespace rododav
