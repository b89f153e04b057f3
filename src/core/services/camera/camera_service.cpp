#include "core/services/camera/camera_service.h"

#include "core/platform/webcam/webcam.h"
#include "core/util/log.h"

namespace rododav {

CameraService::CameraService(Webcam& webcam) : m_webcam(webcam)
{
}

QCoro::Task<bool> CameraService::isCameraAvailable()
{
    try {
        auto check = m_webcam.isCameraAvailable();
        co_return co_await std::move(check);
    } catch (const std::exception& error) {
        log::warning("CameraService", QStringLiteral("Camera check error: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<CameraCaptureResult> CameraService::captureFrameDetailed()
{
    try {
        auto capture = m_webcam.capture();
        co_return co_await std::move(capture);
    } catch (const WebcamSetupError&) {
        throw;
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        log::warning("CameraService", QStringLiteral("Capture error: ") + text);
        co_return CameraCaptureResult::failure(text);
    }
}

QCoro::Task<std::optional<QByteArray>> CameraService::captureFrame()
{
    auto capture = captureFrameDetailed();
    const CameraCaptureResult result = co_await std::move(capture);
    if (!result.ok()) {
        co_return std::nullopt;
    }
    co_return result.bytes;
}

} // namespace rododav
