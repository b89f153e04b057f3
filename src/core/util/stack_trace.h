#pragma once

#include <QString>

namespace rododav {

// The calling thread's stack as text, one frame a line, innermost first,
// from the C runtime's backtrace (symbols demangled where the runtime names
// them). `skipFrames` drops the innermost frames of the reporting code itself.
// Empty where the runtime offers no backtrace.
QString currentStackTrace(int skipFrames = 0);

} // namespace rododav
