/*
 * Maps each toast type to and from the fixed names that views pass in and read back.
 */
#include "core/toasts/toast.h"

namespace rododav {

QString toastTypeName(ToastType type)
{
    switch (type) {
    case ToastType::success:
        return QStringLiteral("success");
    case ToastType::error:
        return QStringLiteral("error");
    case ToastType::warning:
        return QStringLiteral("warning");
    case ToastType::info:
        // `info` falls through to the final return, so any value outside the four listed also
        // yields "info".
        break;
    }
    return QStringLiteral("info");
}

std::optional<ToastType> toastTypeFromName(const QString& name)
{
    // A linear search over all four types. An unknown name, including an empty one, gives nullopt
    // rather than info.
    for (ToastType type : { ToastType::success, ToastType::error, ToastType::warning, ToastType::info }) {
        if (toastTypeName(type) == name) {
            return type;
        }
    }
    return std::nullopt;
}

} // namespace rododav
