#pragma once

#include "core/container/provider.h"
#include "core/platform/webcam/camera_capture_result.h"

#include <QCoroTask>

#include <stdexcept>

namespace rododav {

// A capture that could not even begin (its private folder could not be made).
class WebcamSetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The machine's camera, driven through child processes (no camera library).
class Webcam {
public:
    virtual ~Webcam() = default;
    // Whether a camera device is present; false when the check fails or overruns.
    virtual QCoro::Task<bool> isCameraAvailable() = 0;
    // One still photo. Camera and child-process failures are results; only a
    // WebcamSetupError is thrown.
    virtual QCoro::Task<CameraCaptureResult> capture() = 0;
};

extern const Provider<Webcam> webcamProvider;

} // namespace rododav
