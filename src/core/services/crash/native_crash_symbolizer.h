#pragma once

#include "core/services/crash/native_crash_record.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace rododav::native_crash {

// The stack of a record as text, one frame a line, from the faulting
// instruction outwards:
//   #0 talvo-rododav+0x1a2b3 TimerScreen::tick() at timer_screen.cpp:42
//   #1 libc.so.6+0x3bfd2
//   #2 0x7ffd12345678
// Frames are named by addr2line where the module's file is still the one
// that crashed (same inode) and has symbols; the module and the offset from
// its load base stand alone otherwise, and an address outside every mapped
// file stays raw. "No stack trace" when the record has no frames. Each
// module's lookup is bounded by `timeoutPerModule`.
QCoro::Task<QString> symbolizedStack(NativeCrashRecord record, std::chrono::milliseconds timeoutPerModule);

} // namespace rododav::native_crash
