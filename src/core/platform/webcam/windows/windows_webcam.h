#pragma once

#include "core/platform/webcam/webcam.h"

#include <QString>

#include <chrono>

namespace rododav {

// Windows: ffmpeg's DirectShow input first (the default device, then the
// first video device of its listing), then a PowerShell script over Windows
// Image Acquisition. Each child process is killed when it overruns its
// time-out. The photo file goes to `folder`, a per-user owner-only folder,
// and is deleted as soon as it has been read.
class WindowsWebcam : public Webcam {
public:
    struct Timeouts {
        std::chrono::milliseconds check { std::chrono::seconds(10) };
        std::chrono::milliseconds where { std::chrono::seconds(10) };
        std::chrono::milliseconds capture { std::chrono::seconds(10) };
        std::chrono::milliseconds listing { std::chrono::seconds(5) };
        std::chrono::milliseconds wia { std::chrono::seconds(15) };
    };

    explicit WindowsWebcam(QString folder);
    WindowsWebcam(QString folder, Timeouts timeouts);

    QCoro::Task<bool> isCameraAvailable() override;
    QCoro::Task<CameraCaptureResult> capture() override;

private:
    QCoro::Task<CameraCaptureResult> _tryFfmpegWindows(QString path);
    QCoro::Task<CameraCaptureResult> _tryPowerShellCapture(QString path);

    QString m_folder;
    Timeouts m_timeouts;
};

} // namespace rododav
