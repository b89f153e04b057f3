#pragma once

#include "core/platform/screen_capture/screen_capture.h"

#include <QStringList>

#include <chrono>

namespace rododav {

// The desktop through a Windows PowerShell child process (Windows Forms and
// Drawing): the script writes the JPEG to a file in a per-user, owner-only
// folder, which is read back into memory and deleted at once.
class PowerShellScreenCapture : public ScreenCapture {
public:
    explicit PowerShellScreenCapture(
        QString folder, QString program = QStringLiteral("powershell"), std::chrono::milliseconds timeout = std::chrono::seconds(30));

    QCoro::Task<QByteArray> captureJpeg(bool blur, int quality) override;

    // The script with its three values put in. The path goes in as a
    // single-quoted PowerShell string, with any quote doubled.
    static QString script(bool blur, int quality, const QString& path);
    static QStringList arguments(const QString& script);

private:
    QString m_folder;
    QString m_program;
    std::chrono::milliseconds m_timeout;
};

} // namespace rododav
