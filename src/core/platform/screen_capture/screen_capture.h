#pragma once

#include "core/container/provider.h"
#include "core/platform/facility/facility_status.h"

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
    // Uniform: the picture came back one colour across the whole frame (a
    // desktop that hid the screen from the app), which is no evidence.
    // Refused: the desktop did not allow the capture.
    enum class Kind { ProgramFailed, FileMissing, Uniform, Refused };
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

    // Whether the desktop gives the app its picture in this session; most
    // desktops tell only at the first capture.
    FacilityStatus& status() { return m_status; }

private:
    FacilityStatus m_status { QStringLiteral("not tried yet: the first screenshot of a session tells") };
};

// The size a desktop of `size` is stored at: within 3840 x 1080, scaled by
// one ratio, each side rounded half to even as PowerShell's [int] does.
// Desktops within the box keep their size.
QSize captureTargetSize(QSize size);

// The sizes of the three blur passes: down to each, then back to full size.
inline constexpr QSize kBlurPassSizes[] = { QSize(64, 36), QSize(32, 18), QSize(16, 9) };

// A capture that never gives a picture, for a session whose desktop does not
// allow one; its status says why.
std::unique_ptr<ScreenCapture> unavailableScreenCapture(const QString& reason, const QString& hint = {});

extern const Provider<ScreenCapture> screenCaptureProvider;

} // namespace rododav
