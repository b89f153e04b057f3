#include "core/platform/screen_capture/linux/portal_screen_capture.h"

#include "core/platform/linux/dbus_call.h"
#include "core/platform/screen_capture/linux/capture_image_pipeline.h"
#include "core/util/next_signal.h"
#include "core/util/wakeup.h"

#include <QCoroFuture>
#include <QDBusObjectPath>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <memory>
#include <stdexcept>

namespace rododav {

namespace {
    const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
    const QString kHint
        = QStringLiteral("Allow screenshots for Talvo Rododav when GNOME asks (GNOME Settings → Apps lists the permission); "
                         "the app asks again at its next start.");

    QThreadPool& encodePool()
    {
        static QThreadPool* pool = [] {
            auto* p = new QThreadPool;
            p->setMaxThreadCount(1);
            return p;
        }();
        return *pool;
    }

    // The local file a portal's answer names.
    QString localFileOf(const QString& uri)
    {
        const QUrl url(uri);
        if (!url.isLocalFile()) {
            throw std::runtime_error("the portal's answer names no local file");
        }
        return url.toLocalFile();
    }

    // What became of the portal's file, worked out off the event loop:
    // decoding a whole screen's PNG takes long enough to stall the window.
    struct PortalPicture {
        enum class Verdict { Encoded, Unreadable, Uniform } verdict = Verdict::Unreadable;
        QByteArray jpeg;
    };

    // Reads the portal's file and removes it whatever it holds: a picture of
    // the screen is not left behind on disk.
    PortalPicture takeFile(const QString& path, bool blur, int quality)
    {
        QImage picture(path);
        QFile::remove(path);
        if (picture.isNull()) {
            return {};
        }
        if (CaptureImagePipeline::isUniform(picture)) {
            return { PortalPicture::Verdict::Uniform, {} };
        }
        return { PortalPicture::Verdict::Encoded, CaptureImagePipeline::process(picture, blur, quality) };
    }
} // namespace

PortalScreenCapture::PortalScreenCapture(QDBusConnection bus) : PortalScreenCapture(std::move(bus), Options {})
{
}

PortalScreenCapture::PortalScreenCapture(QDBusConnection bus, Options options) : m_bus(std::move(bus)), m_options(std::move(options))
{
    status().setUnchecked(QStringLiteral("GNOME asks once, at the first screenshot, whether the app may take them"));
}

QString PortalScreenCapture::requestPath(const QString& uniqueName, const QString& token)
{
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':'))) {
        sender.remove(0, 1);
    }
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void PortalScreenCapture::refuse(const QString& reason, bool forTheRun)
{
    m_refused = m_refused || forTheRun;
    status().setNotAvailable(reason, m_options.refusalHint.isEmpty() ? kHint : m_options.refusalHint);
    throw ScreenCaptureError(ScreenCaptureError::Kind::Refused, reason);
}

QCoro::Task<QByteArray> PortalScreenCapture::captureJpeg(bool blur, int quality)
{
    if (m_refused) {
        throw ScreenCaptureError(ScreenCaptureError::Kind::Refused, status().reason());
    }
    if (m_busy) {
        throw std::runtime_error("a screenshot request is still waiting for the desktop");
    }
    m_busy = true;
    QString file;
    try {
        file = co_await requestFile();
    } catch (const AwaitAbandoned&) {
        throw; // the backend is gone: nothing of it is touched
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
    const QPointer<FacilityStatus> alive(&status());
    QFuture<PortalPicture> taken = QtConcurrent::run(&encodePool(), [file, blur, quality] { return takeFile(file, blur, quality); });
    const PortalPicture picture = co_await taken;
    if (!alive) {
        throw AwaitAbandoned();
    }
    switch (picture.verdict) {
    case PortalPicture::Verdict::Unreadable:
        throw ScreenCaptureError(ScreenCaptureError::Kind::FileMissing, QStringLiteral("the portal's file held no picture"));
    case PortalPicture::Verdict::Uniform:
        status().setNotAvailable(QStringLiteral("the desktop gave a picture of one colour across the whole screen"));
        throw ScreenCaptureError(ScreenCaptureError::Kind::Uniform, QStringLiteral("the picture is one colour across the whole screen"));
    case PortalPicture::Verdict::Encoded:
        break;
    }
    status().setWorking(QStringLiteral("desktop screenshot portal"));
    co_return picture.jpeg;
}

QCoro::Task<QString> PortalScreenCapture::requestFile()
{
    if (!m_bus.isConnected()) {
        refuse(QStringLiteral("there is no session bus to reach the desktop's screenshot portal"), true);
    }
    if (!m_asked) {
        m_asked = true;
        if (m_options.beforeFirstRequest) {
            m_options.beforeFirstRequest();
        }
    }
    const FacilityStatus* owner = &status();
    const QString token = QStringLiteral("talvo%1_%2").arg(++m_requests).arg(QRandomGenerator::global()->generate());
    QString path = requestPath(m_bus.baseService(), token);
    // Subscribed before the call: the portal may answer before the call returns.
    const auto answer = std::make_unique<PortalRequestAnswer>();
    m_bus.connect(kPortal, path, kRequest, QStringLiteral("Response"), answer.get(), SLOT(Response(uint, QVariantMap)));
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(
        &timeout, &QTimer::timeout, answer.get(), [raw = answer.get()] { emit raw->answered(PortalRequestAnswer::kTimedOut, {}); });
    auto answered = nextSignal(answer.get(), &PortalRequestAnswer::answered, { owner });

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString() << QVariantMap { { QStringLiteral("handle_token"), token }, { QStringLiteral("interactive"), false } };
    const QDBusMessage reply = co_await callDBus(m_bus, call, m_options.callTimeout, owner);
    const auto unsubscribe
        = [&] { m_bus.disconnect(kPortal, path, kRequest, QStringLiteral("Response"), answer.get(), SLOT(Response(uint, QVariantMap))); };
    if (reply.type() != QDBusMessage::ReplyMessage) {
        unsubscribe();
        if (isNoOwnerError(reply)) {
            refuse(QStringLiteral("the desktop's screenshot portal is not running"), true);
        }
        refuse(QStringLiteral("the desktop's screenshot portal refused the request (%1)").arg(reply.errorMessage()), false);
    }
    // An older portal may answer on a path of its own.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != path) {
        unsubscribe();
        path = handle;
        m_bus.connect(kPortal, path, kRequest, QStringLiteral("Response"), answer.get(), SLOT(Response(uint, QVariantMap)));
    }
    timeout.start(m_options.answerTimeout);
    const auto [code, results] = co_await std::move(answered);
    unsubscribe();
    if (code == PortalRequestAnswer::kTimedOut) {
        // Closed, so that a question still on screen does not answer a request nobody waits for.
        QDBusMessage close = QDBusMessage::createMethodCall(kPortal, path, kRequest, QStringLiteral("Close"));
        m_bus.send(close);
        refuse(QStringLiteral("the desktop did not answer the screenshot request in time"), false);
    }
    if (code == 1) {
        refuse(QStringLiteral("the desktop did not allow the capture"), true);
    }
    if (code != 0) {
        refuse(QStringLiteral("the desktop ended the screenshot request without a picture"), true);
    }
    co_return localFileOf(results.value(QStringLiteral("uri")).toString());
}

} // namespace rododav
