#include "core/platform/screen_capture/linux/kwin_screen_capture.h"

#include "core/platform/linux/dbus_call.h"
#include "core/platform/screen_capture/linux/capture_image_pipeline.h"
#include "core/util/log.h"
#include "core/util/wakeup.h"

#include <QCoroFuture>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QPointer>
#include <QtConcurrent>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace rododav {

namespace {
    const QString kService = QStringLiteral("org.kde.KWin");
    const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
    const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");
    const QString kSource = QStringLiteral("KWin screenshots");
    // Larger than any desktop of today, small enough that a false layout
    // cannot make the app take gigabytes.
    constexpr int kMaxSide = 32768;
    constexpr qsizetype kMaxBytes = qsizetype(1) << 30;

    QThreadPool& capturePool()
    {
        static QThreadPool* pool = [] {
            auto* p = new QThreadPool;
            p->setMaxThreadCount(1);
            return p;
        }();
        return *pool;
    }

    // The read end of the pipe, closed whatever happens to the capture.
    struct PipeEnd {
        int fd = -1;
        explicit PipeEnd(int f) : fd(f) { }
        ~PipeEnd()
        {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        PipeEnd(const PipeEnd&) = delete;
        PipeEnd& operator=(const PipeEnd&) = delete;
    };

    struct Frame {
        enum class Verdict { Encoded, Unreadable, Uniform } verdict = Verdict::Unreadable;
        QByteArray jpeg;
        QString why;
    };

    bool readable(qint64 value, qint64 low, qint64 high)
    {
        return value >= low && value <= high;
    }
} // namespace

KWinScreenCapture::KWinScreenCapture(QDBusConnection bus, std::unique_ptr<ScreenCapture> fallback)
    : KWinScreenCapture(std::move(bus), std::move(fallback), Options {})
{
}

KWinScreenCapture::KWinScreenCapture(QDBusConnection bus, std::unique_ptr<ScreenCapture> fallback, Options options)
    : m_bus(std::move(bus)), m_fallback(std::move(fallback)), m_options(options)
{
    status().setUnchecked(QStringLiteral("the first screenshot asks KWin"));
}

std::optional<KWinScreenCapture::FrameLayout> KWinScreenCapture::layoutOf(const QVariantMap& results, QString* why)
{
    const auto fail = [why](const QString& text) -> std::optional<FrameLayout> {
        *why = text;
        return std::nullopt;
    };
    if (results.contains(QStringLiteral("type")) && results.value(QStringLiteral("type")).toString() != QLatin1String("raw")) {
        return fail(
            QStringLiteral("KWin sent the picture as \"%1\", not raw pixels").arg(results.value(QStringLiteral("type")).toString()));
    }
    for (const char* key : { "width", "height", "stride", "format" }) {
        if (!results.value(QLatin1String(key)).canConvert<qint64>()) {
            return fail(QStringLiteral("KWin's answer gives no %1").arg(QLatin1String(key)));
        }
    }
    const qint64 width = results.value(QStringLiteral("width")).toLongLong();
    const qint64 height = results.value(QStringLiteral("height")).toLongLong();
    const qint64 stride = results.value(QStringLiteral("stride")).toLongLong();
    const qint64 format = results.value(QStringLiteral("format")).toLongLong();
    if (!readable(width, 1, kMaxSide) || !readable(height, 1, kMaxSide)) {
        return fail(QStringLiteral("KWin's picture is %1 x %2 pixels").arg(width).arg(height));
    }
    // Formats without a palette only: the pipe carries no colour table.
    if (!readable(format, QImage::Format_RGB32, QImage::NImageFormats - 1)) {
        return fail(QStringLiteral("KWin's picture has a pixel format (%1) the app cannot read").arg(format));
    }
    const auto qtFormat = static_cast<QImage::Format>(format);
    const qint64 rowBytes = (width * QImage::toPixelFormat(qtFormat).bitsPerPixel() + 7) / 8;
    if (stride < rowBytes || stride > rowBytes + 4096 || stride * height > kMaxBytes) {
        return fail(QStringLiteral("KWin's picture has rows of %1 bytes for %2 pixels").arg(stride).arg(width));
    }
    return FrameLayout { int(width), int(height), qsizetype(stride), qtFormat };
}

QImage KWinScreenCapture::readFrame(int fd, const FrameLayout& layout, std::chrono::milliseconds timeout, QString* why)
{
    auto* bytes = new QByteArray(layout.bytes(), Qt::Uninitialized);
    const QDeadlineTimer deadline(timeout);
    qsizetype got = 0;
    while (got < bytes->size()) {
        pollfd wait { fd, POLLIN, 0 };
        const int ready = ::poll(&wait, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            *why = ready == 0 ? QStringLiteral("KWin sent %1 of %2 bytes of the picture in time").arg(got).arg(bytes->size())
                              : QStringLiteral("the picture's pipe could not be read: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            delete bytes;
            return {};
        }
        const ssize_t n = ::read(fd, bytes->data() + got, size_t(bytes->size() - got));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            *why = QStringLiteral("KWin's pipe ended after %1 of %2 bytes of the picture").arg(got).arg(bytes->size());
            delete bytes;
            return {};
        }
        got += n;
    }
    return QImage(
        reinterpret_cast<uchar*>(bytes->data()), layout.width, layout.height, layout.stride, layout.format,
        [](void* data) { delete static_cast<QByteArray*>(data); }, bytes);
}

void KWinScreenCapture::followFallback()
{
    const FacilityStatus& theirs = m_fallback->status();
    if (theirs.isWorking()) {
        status().setWorking(theirs.source());
    } else if (theirs.isNotAvailable()) {
        status().setNotAvailable(QStringLiteral("%1, and %2").arg(m_kwinRefusal, theirs.reason()), theirs.hint());
    }
}

QCoro::Task<QByteArray> KWinScreenCapture::captureThroughFallback(bool blur, int quality)
{
    if (!m_fallback) {
        status().setNotAvailable(m_kwinRefusal);
        throw ScreenCaptureError(ScreenCaptureError::Kind::Refused, m_kwinRefusal);
    }
    const QPointer<FacilityStatus> alive(&status());
    try {
        QByteArray jpeg = co_await m_fallback->captureJpeg(blur, quality);
        if (!alive) {
            throw AwaitAbandoned();
        }
        followFallback();
        co_return jpeg;
    } catch (const AwaitAbandoned&) {
        throw;
    } catch (...) {
        if (alive) {
            followFallback();
        }
        throw;
    }
}

QCoro::Task<QByteArray> KWinScreenCapture::captureJpeg(bool blur, int quality)
{
    if (!m_kwinRefusal.isEmpty()) {
        co_return co_await captureThroughFallback(blur, quality);
    }
    if (!m_bus.isConnected()) {
        m_kwinRefusal = QStringLiteral("there is no session bus to reach KWin");
        co_return co_await captureThroughFallback(blur, quality);
    }
    int ends[2] = { -1, -1 };
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for KWin's picture: " + std::string(strerror(errno)));
    }
    auto readEnd = std::make_shared<PipeEnd>(ends[0]);
    QDBusMessage answer;
    {
        // The call holds its own copy of the write end; this one goes at once,
        // and the call's with the call, so that only KWin can still write.
        const QDBusUnixFileDescriptor writeEnd(ends[1]);
        ::close(ends[1]);
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CaptureWorkspace"));
        call << QVariantMap { { QStringLiteral("native-resolution"), true }, { QStringLiteral("include-cursor"), false } }
             << QVariant::fromValue(writeEnd);
        answer = co_await callDBus(m_bus, std::move(call), m_options.callTimeout, &status());
    }
    if (answer.type() != QDBusMessage::ReplyMessage) {
        const QString error = answer.errorName();
        if (error == QLatin1String("org.kde.KWin.ScreenShot2.Error.NoAuthorized")) {
            m_kwinRefusal = QStringLiteral("KWin lets only apps installed with their desktop entry take screenshots");
        } else if (isNoOwnerError(answer) || error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
            || error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            m_kwinRefusal = QStringLiteral("KWin offers no screenshots to apps here");
        } else {
            throw std::runtime_error("KWin gave no screenshot: " + answer.errorMessage().toStdString());
        }
        log::info("ScreenshotService", m_kwinRefusal + QStringLiteral(" (%1); using the desktop portal").arg(answer.errorMessage()));
        co_return co_await captureThroughFallback(blur, quality);
    }
    QString why;
    // An a{sv} arrives as a D-Bus argument still to be read.
    const QVariant first = answer.arguments().value(0);
    const QVariantMap results = first.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(first.value<QDBusArgument>()) : first.toMap();
    const std::optional<FrameLayout> layout = layoutOf(results, &why);
    if (!layout) {
        throw ScreenCaptureError(ScreenCaptureError::Kind::FileMissing, why);
    }
    const QPointer<FacilityStatus> alive(&status());
    const auto timeout = m_options.readTimeout;
    QFuture<Frame> decoded = QtConcurrent::run(&capturePool(), [readEnd, layout = *layout, timeout, blur, quality] {
        Frame frame;
        const QImage picture = readFrame(readEnd->fd, layout, timeout, &frame.why);
        if (picture.isNull()) {
            return frame;
        }
        if (CaptureImagePipeline::isUniform(picture)) {
            frame.verdict = Frame::Verdict::Uniform;
            return frame;
        }
        frame.verdict = Frame::Verdict::Encoded;
        frame.jpeg = CaptureImagePipeline::process(picture, blur, quality);
        return frame;
    });
    const Frame frame = co_await decoded;
    if (!alive) {
        throw AwaitAbandoned();
    }
    switch (frame.verdict) {
    case Frame::Verdict::Unreadable:
        throw ScreenCaptureError(ScreenCaptureError::Kind::FileMissing, frame.why);
    case Frame::Verdict::Uniform:
        status().setNotAvailable(QStringLiteral("KWin gave a picture of one colour across the whole screen"));
        throw ScreenCaptureError(ScreenCaptureError::Kind::Uniform, QStringLiteral("the picture is one colour across the whole screen"));
    case Frame::Verdict::Encoded:
        break;
    }
    status().setWorking(kSource);
    co_return frame.jpeg;
}

} // namespace rododav
