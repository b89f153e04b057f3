#include "core/platform/idle_time/windows/win32_idle_time_source.h"

#include "core/util/log.h"

#include <windows.h>

namespace rododav {

namespace {

    using GetLastInputInfoFn = BOOL(WINAPI*)(PLASTINPUTINFO);
    using GetTickCountFn = DWORD(WINAPI*)();

    HMODULE openLibrary(const wchar_t* name, const char* printable)
    {
        HMODULE module = LoadLibraryW(name);
        if (!module) {
            log::warning("NativeIdleTime", QStringLiteral("Failed to open %1: error %2").arg(QLatin1String(printable)).arg(GetLastError()));
        }
        return module;
    }

} // namespace

std::optional<quint64> Win32IdleTimeSource::idleMilliseconds()
{
    static HMODULE user32 = openLibrary(L"user32.dll", "user32.dll");
    static HMODULE kernel32 = openLibrary(L"kernel32.dll", "kernel32.dll");
    static auto getLastInputInfo
        = user32 ? reinterpret_cast<GetLastInputInfoFn>(reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetLastInputInfo"))) : nullptr;
    static auto getTickCount
        = kernel32 ? reinterpret_cast<GetTickCountFn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "GetTickCount"))) : nullptr;
    if (!getLastInputInfo || !getTickCount) {
        return std::nullopt;
    }
    LASTINPUTINFO info {};
    info.cbSize = sizeof(LASTINPUTINFO);
    if (getLastInputInfo(&info) == 0) {
        return std::nullopt;
    }
    return elapsedTicks(static_cast<quint32>(getTickCount()), static_cast<quint32>(info.dwTime));
}

} // namespace rododav
