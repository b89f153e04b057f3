#pragma once

#include "core/platform/webcam/camera_capture_result.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace rododav {

class Webcam;

// Tells whether the machine has a camera and takes one still photo from it.
// The face enrollment page, the verification dialog and the timer screen each
// make their own over the shared backend (webcamProvider); it holds nothing
// else, so any number of captures may go through one. The backends bound
// every child process (the presence check by 10 s: false when it overruns).
class CameraService {
public:
    explicit CameraService(Webcam& webcam);

    QCoro::Task<bool> isCameraAvailable();
    // Camera and child-process failures come back as results; only a capture
    // that cannot even be set up (its private folder) throws.
    QCoro::Task<CameraCaptureResult> captureFrameDetailed();
    // The bytes of captureFrameDetailed, nothing on any failure.
    QCoro::Task<std::optional<QByteArray>> captureFrame();

private:
    Webcam& m_webcam;
};

} // namespace rododav
