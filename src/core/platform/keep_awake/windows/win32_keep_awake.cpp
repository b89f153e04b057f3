#include "core/platform/keep_awake/windows/win32_keep_awake.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace rododav {

namespace {

    void setExecutionState(quint32 flags)
    {
        using SetThreadExecutionStateFn = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);
        static HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
        if (!kernel32) {
            throw std::runtime_error("cannot open kernel32.dll: error " + std::to_string(GetLastError()));
        }
        static auto call = reinterpret_cast<SetThreadExecutionStateFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetThreadExecutionState")));
        if (!call) {
            throw std::runtime_error("SetThreadExecutionState not found");
        }
        // A result of 0 is a refusal; reporting it keeps the mark honest.
        if (call(static_cast<EXECUTION_STATE>(flags)) == 0) {
            throw std::runtime_error("SetThreadExecutionState refused: error " + std::to_string(GetLastError()));
        }
    }

} // namespace

QCoro::Task<> Win32KeepAwake::preventSleep()
{
    setExecutionState(kPreventFlags);
    co_return;
}

QCoro::Task<> Win32KeepAwake::allowSleep()
{
    setExecutionState(kAllowFlags);
    co_return;
}

} // namespace rododav
