#include "core/platform/screen_capture/screen_capture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rododav {

ScreenCaptureError::ScreenCaptureError(Kind kind, QString detail)
    : std::runtime_error(detail.toStdString()), m_kind(kind), m_detail(std::move(detail))
{
}

QSize captureTargetSize(QSize size)
{
    constexpr int maxWidth = 3840;
    constexpr int maxHeight = 1080;
    if (size.width() <= maxWidth && size.height() <= maxHeight) {
        return size;
    }
    const double ratio = std::min(double(maxWidth) / size.width(), double(maxHeight) / size.height());
    // std::nearbyint rounds half to even in the default rounding mode, like [int].
    return QSize(static_cast<int>(std::nearbyint(size.width() * ratio)), static_cast<int>(std::nearbyint(size.height() * ratio)));
}

namespace {

    class UnavailableScreenCapture : public ScreenCapture {
    public:
        UnavailableScreenCapture(const QString& reason, const QString& hint) { status().setNotAvailable(reason, hint); }
        QCoro::Task<QByteArray> captureJpeg(bool, int) override
        {
            throw ScreenCaptureError(ScreenCaptureError::Kind::Refused, status().reason());
            co_return QByteArray();
        }
    };

} // namespace

std::unique_ptr<ScreenCapture> unavailableScreenCapture(const QString& reason, const QString& hint)
{
    return std::make_unique<UnavailableScreenCapture>(reason, hint);
}

const Provider<ScreenCapture> screenCaptureProvider { "screenCaptureProvider",
    [](Container&) { return unavailableScreenCapture(QStringLiteral("this build has no screen-capture backend for this platform")); } };

} // namespace rododav
