#include "core/platform/screen_capture/screen_capture.h"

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

    class AbsentScreenCapture : public ScreenCapture {
    public:
        QCoro::Task<QByteArray> captureJpeg(bool, int) override
        {
            throw std::runtime_error("no screen-capture backend on this platform");
            co_return QByteArray();
        }
    };

} // namespace

const Provider<ScreenCapture> screenCaptureProvider { "screenCaptureProvider",
    [](Container&) -> std::unique_ptr<ScreenCapture> { return std::make_unique<AbsentScreenCapture>(); } };

} // namespace rododav
