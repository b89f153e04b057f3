#pragma once

#include "core/container/provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>

#include <stdexcept>

namespace rododav {

// A capture that ended without a picture for a reason the caller reports by
// its own code: the capture program failed (with its error output), or it
// ended well and wrote nothing. Any other exception is a failure of the
// capture step itself.
class ScreenCaptureError : public std::runtime_error {
public:
    enum class Kind { ProgramFailed, FileMissing };
    ScreenCaptureError(Kind kind, QString detail);
    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

// A picture of the whole desktop (every screen), resized to fit 3840 x 1080,
// optionally blurred, as JPEG bytes in memory.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual QCoro::Task<QByteArray> captureJpeg(bool blur, int quality) = 0;
};

// The size a desktop of `size` is stored at: within 3840 x 1080, scaled by
// one ratio, each side rounded half to even as PowerShell's [int] does.
// Desktops within the box keep their size.
QSize captureTargetSize(QSize size);

// The sizes of the three blur passes: down to each, then back to full size.
inline constexpr QSize kBlurPassSizes[] = { QSize(64, 36), QSize(32, 18), QSize(16, 9) };

extern const Provider<ScreenCapture> screenCaptureProvider;

} // namespace rododav
