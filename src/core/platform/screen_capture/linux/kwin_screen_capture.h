#pragma once

#include "core/platform/screen_capture/screen_capture.h"

#include <QDBusConnection>
#include <QImage>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

namespace rododav {

// Screenshots on KDE Plasma straight from KWin (org.kde.KWin.ScreenShot2,
// CaptureWorkspace): KWin writes the raw pixels into a pipe the app hands
// it and answers with their layout. KWin serves only apps whose desktop
// entry (found by the executable's absolute path) names the interface, as
// the package's does; when it refuses, or has no such interface, the
// screenshots come from `fallback` (the desktop portal) for the rest of the
// run. The pipe is read and the picture decoded on the capture thread.
class KWinScreenCapture : public ScreenCapture {
public:
    struct Options {
        std::chrono::milliseconds callTimeout { 10000 };
        std::chrono::milliseconds readTimeout { 10000 }; // from the answer to the frame's last byte
    };

    // How KWin laid the frame out in the pipe.
    struct FrameLayout {
        int width = 0;
        int height = 0;
        qsizetype stride = 0;
        QImage::Format format = QImage::Format_Invalid;
        qsizetype bytes() const { return stride * height; }
    };

    KWinScreenCapture(QDBusConnection bus, std::unique_ptr<ScreenCapture> fallback);
    KWinScreenCapture(QDBusConnection bus, std::unique_ptr<ScreenCapture> fallback, Options options);

    QCoro::Task<QByteArray> captureJpeg(bool blur, int quality) override;

    // The layout KWin's answer gives (width, height, stride, format, type
    // "raw"); none, with `why`, when it is incomplete or not a picture this
    // app can read.
    static std::optional<FrameLayout> layoutOf(const QVariantMap& results, QString* why);
    // Reads one frame of `layout` from `fd` (blocking: the capture thread
    // calls it); a null image, with `why`, when the pipe ends early or stays
    // silent for `timeout`.
    static QImage readFrame(int fd, const FrameLayout& layout, std::chrono::milliseconds timeout, QString* why);

private:
    QCoro::Task<QByteArray> captureThroughFallback(bool blur, int quality);
    void followFallback();

    QDBusConnection m_bus;
    std::unique_ptr<ScreenCapture> m_fallback;
    Options m_options;
    QString m_kwinRefusal; // set once KWin refused: the fallback from then on
};

} // namespace rododav
