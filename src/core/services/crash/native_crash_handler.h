#pragma once

#include <QString>

namespace rododav::native_crash {

// The owner-only folder of the records: the user's cache folder, "native-crashes".
QString defaultFolder();

// Catches the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) of
// this process. Opens the process's own record file in `folder` now (a dying
// process must not need to find, name or create anything) and writes its
// header; on a fatal signal the handler appends the signal, the fault
// address, the raw stack and the memory map with system calls alone, then
// lets the signal's default action end the process, so its exit status and
// core dump stay what they would have been. The next start turns the record
// into a report (CrashReporter). Once per process: later calls do nothing.
// Gives an error text, empty on success. Windows builds catch nothing yet.
QString install(const QString& folder, const QString& appVersion);

// The coming SIGABRT ends the process without a record of its own: the
// std::terminate and fatal-message hooks, which abort next, have written
// their report of the same crash already.
void abortAlreadyReported();

// This process's record file; empty before install.
QString ownRecordPath();

// For tests only: runs inside the handler once the signal's line is written,
// as a fault in the handler itself or a second signal would strike there.
using HandlerTestHook = void (*)(int signal);
void setHandlerTestHook(HandlerTestHook hook);

} // namespace rododav::native_crash
