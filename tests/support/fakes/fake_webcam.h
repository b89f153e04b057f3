/*
 * Fakes a webcam whose availability, next result and failures the test sets through public fields,
 * counting each capture call.
 */
#pragma once

#include "core/platform/webcam/webcam.h"

#include <stdexcept>

namespace rododav::test {

class FakeWebcam : public Webcam {
public:
    QCoro::Task<bool> isCameraAvailable() override { co_return available; }
    QCoro::Task<CameraCaptureResult> capture() override
    {
        ++captures;
        // A setup failure wins over a plain failure, and either one is counted as an attempt
        // first.
        if (!setupFailure.isEmpty()) {
            throw WebcamSetupError(setupFailure.toStdString());
        }
        if (!failure.isEmpty()) {
            throw std::runtime_error(failure.toStdString());
        }
        CameraCaptureResult copy = next; // QCoro moves from a co_returned member
        co_return copy;
    }

    bool available = true;
    CameraCaptureResult next = CameraCaptureResult::success("\xff\xd8jpeg");
    QString failure;
    QString setupFailure;
    int captures = 0;
};

} // namespace rododav::test
