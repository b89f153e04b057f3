#pragma once

#include "core/platform/screen_capture/screen_capture.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace rododav {

// The answer of one portal request (org.freedesktop.portal.Request's
// Response), or its time-out: one object per request, subscribed before the
// request is sent so that a quick answer is not missed.
class PortalRequestAnswer : public QObject {
    Q_OBJECT

public:
    static constexpr uint kTimedOut = 0xffffffffu;
    using QObject::QObject;

public slots:
    void Response(uint code, const QVariantMap& results) { emit answered(code, results); }

signals:
    void answered(uint code, const QVariantMap& results);
};

// Screenshots through the desktop's portal (org.freedesktop.portal.Screenshot,
// not interactive): GNOME asks the person once whether the app may take
// them and remembers the answer itself; the app never writes that grant.
// One request at a time, each with its own time-out; the file the portal
// saved is read and deleted at once. A refusal holds for the rest of the
// run: nothing is asked again until the app starts anew.
class PortalScreenCapture : public ScreenCapture {
public:
    struct Options {
        std::chrono::milliseconds callTimeout { 10000 }; // the method call
        std::chrono::milliseconds answerTimeout { 120000 }; // the person may be reading GNOME's question
        // Before the first request: the app says what it is about to ask and why.
        std::function<void()> beforeFirstRequest;
        // What the person can do after a refusal (GNOME's words when empty).
        QString refusalHint;
    };

    explicit PortalScreenCapture(QDBusConnection bus = QDBusConnection::sessionBus());
    PortalScreenCapture(QDBusConnection bus, Options options);

    QCoro::Task<QByteArray> captureJpeg(bool blur, int quality) override;

    // The object path of a request with `token` made by the connection
    // named `uniqueName` (":1.42" -> ".../request/1_42/<token>").
    static QString requestPath(const QString& uniqueName, const QString& token);

private:
    // The local file the portal saved the picture in.
    QCoro::Task<QString> requestFile();
    [[noreturn]] void refuse(const QString& reason, bool forTheRun);

    QDBusConnection m_bus;
    Options m_options;
    bool m_asked = false;
    bool m_busy = false;
    bool m_refused = false;
    quint64 m_requests = 0;
};

} // namespace rododav
