#pragma once

#include "core/platform/foreground_window/foreground_window_source.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace rododav {

// The foreground window through a Windows PowerShell child process: the
// script declares GetForegroundWindow, finds the process owning that window
// and prints "id|name|title" ("||" when none does).
class PowerShellForegroundWindowSource : public ForegroundWindowSource {
public:
    explicit PowerShellForegroundWindowSource(
        QString program = QStringLiteral("powershell"), std::chrono::milliseconds timeout = std::chrono::seconds(4));

    QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() override;

    static QString script();
    static QStringList arguments();
    // The script's output: none when it is empty or has fewer than three
    // "|"-separated parts; the title keeps any "|" of its own.
    static std::optional<ForegroundWindow> parseOutput(const QString& output);

private:
    QString m_program;
    std::chrono::milliseconds m_timeout;
};

} // namespace rododav
