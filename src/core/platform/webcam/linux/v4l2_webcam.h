#pragma once

#include "core/platform/webcam/webcam.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace rododav {

// Linux: the cameras are the V4L2 capture nodes of sysfs (video* entries
// whose "index" is 0; a camera's further nodes carry metadata); one frame is
// taken with ffmpeg's v4l2 input and written as JPEG to its standard output,
// so no file is ever written. ffmpeg is found on PATH.
class V4l2Webcam : public Webcam {
public:
    struct Options {
        QString sysfsRoot = QStringLiteral("/sys/class/video4linux");
        QString deviceRoot = QStringLiteral("/dev");
        QString ffmpeg = QStringLiteral("ffmpeg");
        std::chrono::milliseconds captureTimeout { std::chrono::seconds(10) };
    };

    V4l2Webcam();
    explicit V4l2Webcam(Options options);

    QCoro::Task<bool> isCameraAvailable() override;
    QCoro::Task<CameraCaptureResult> capture() override;

    // "video0", "video2" ... in number order.
    static QStringList captureNodes(const QString& sysfsRoot);
    static QStringList ffmpegArguments(const QString& devicePath);

private:
    Options m_options;
};

} // namespace rododav
