#pragma once

#include "core/container/provider.h"
#include "core/services/consent/consent_state.h"
#include "core/services/evidence/evidence_facilities.h"
#include "core/services/screenshots/screenshot_settings.h"
#include "core/services/socket/socket_event.h"
#include "core/util/instant.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace rododav {

class Container;

// The shared desktop services a tracking session runs beside it, as its
// background work starts and stops them, with the three streams it follows
// (captures, capture errors, live events). Any stop may throw; the caller
// stops the others all the same.
class SessionServiceSet : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void startActivity() = 0;
    virtual void stopActivity() = 0;
    // `onIdle` gets the moment the quiet time began; `onResume` its length in seconds.
    virtual void startIdleMonitor(std::function<void(Instant idleSince)> onIdle, std::function<void(int idleSeconds)> onResume) = 0;
    virtual void stopIdleMonitor() = 0;
    virtual void startScreenshots() = 0;
    virtual void stopScreenshots() = 0;
    virtual void updateScreenshotSettings(const ScreenshotSettings& settings) = 0;
    virtual void preventSleep() = 0;
    virtual void allowSleep() = 0;
    // Opens the live-events connection (it stays open for the rest of the run).
    virtual void connectLiveEvents() = 0;
    // The consent as last loaded, and a fresh load of it for the signed-in user.
    virtual ConsentState consent() const = 0;
    virtual QCoro::Task<ConsentState> loadConsent() = 0;
    // Tracking starts gathering what `consent` allows: the state of each
    // source of evidence is logged, and `tell` hears once of those this
    // desktop cannot give. Nothing here without desktop backends.
    virtual void followEvidence(const ConsentState& consent, std::function<void(const QString& message)> tell)
    {
        Q_UNUSED(consent);
        Q_UNUSED(tell);
    }
    virtual void stopFollowingEvidence() { }

signals:
    // The stored consent changed (the person turned a kind of evidence on or off).
    void consentChanged();
    void screenshotCaptured();
    void screenshotFailed(const QString& code);
    void liveEvent(const rododav::SocketEvent& event);
};

// The set over the container's shared services (activity, idle monitor,
// screenshots, power, live events, consent).
class ContainerSessionServiceSet : public SessionServiceSet {
    Q_OBJECT

public:
    explicit ContainerSessionServiceSet(Container& container, QObject* parent = nullptr);

    void startActivity() override;
    void stopActivity() override;
    void startIdleMonitor(std::function<void(Instant idleSince)> onIdle, std::function<void(int idleSeconds)> onResume) override;
    void stopIdleMonitor() override;
    void startScreenshots() override;
    void stopScreenshots() override;
    void updateScreenshotSettings(const ScreenshotSettings& settings) override;
    void preventSleep() override;
    void allowSleep() override;
    void connectLiveEvents() override;
    ConsentState consent() const override;
    QCoro::Task<ConsentState> loadConsent() override;
    void followEvidence(const ConsentState& consent, std::function<void(const QString& message)> tell) override;
    void stopFollowingEvidence() override;

private:
    void forwardScreenshots();

    QPointer<Container> m_container;
    bool m_forwardingScreenshots = false;
    bool m_forwardingLiveEvents = false;
};

extern const Provider<SessionServiceSet> sessionServiceSetProvider;

} // namespace rododav
