#pragma once

#include "core/platform/screen_capture/screen_capture.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QObject>

#include <exception>
#include <functional>

namespace rododav::test {

// Gives `bytes` at once, or throws `error`; with `holdUntilReleased` each
// capture waits until the test calls release() (a capture that is slow).
class FakeScreenCapture : public QObject, public ScreenCapture {
    Q_OBJECT

public:
    QCoro::Task<QByteArray> captureJpeg(bool blur, int quality) override
    {
        ++captures;
        lastBlur = blur;
        lastQuality = quality;
        if (beforeGrab) {
            beforeGrab();
        }
        if (holdUntilReleased) {
            co_await qCoro(this, &FakeScreenCapture::released);
        }
        if (error) {
            std::rethrow_exception(error);
        }
        QByteArray copy = bytes;
        co_return copy;
    }
    // QCoro resumes a signal awaiter through the event queue: deliver it here.
    void release()
    {
        emit released();
        QCoreApplication::processEvents();
    }

    QByteArray bytes = QByteArrayLiteral("\xff\xd8jpeg");
    std::exception_ptr error;
    bool holdUntilReleased = false;
    std::function<void()> beforeGrab;
    int captures = 0;
    bool lastBlur = false;
    int lastQuality = 0;

signals:
    void released();
};

} // namespace rododav::test
