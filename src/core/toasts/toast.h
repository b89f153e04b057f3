#pragma once

#include <QString>

#include <optional>

namespace rododav {

enum class ToastType { success, error, warning, info };

// "success", "error", "warning", "info" (the names views use).
QString toastTypeName(ToastType type);
std::optional<ToastType> toastTypeFromName(const QString& name);

// One short message on screen.
struct Toast {
    QString id; // microseconds since the Unix epoch when shown, decimal; unique
    QString message;
    ToastType type = ToastType::info;

    friend bool operator==(const Toast&, const Toast&) = default;
};

} // namespace rododav
