/*
 * Implements the session's service set over the container's shared services. Each start or stop
 * reads its service from the container through the provider and passes the call on. The set
 * re-emits consent changes, captures, capture errors and live events as its own signals.
 * Screenshot and live-event forwarding is wired at most once per set, the first time it is needed.
 */
#include "core/tracking/session_service_set.h"

#include "core/container/container.h"
#include "core/services/activity/activity_service.h"
#include "core/services/activity/idle_service.h"
#include "core/services/consent/consent_service.h"
#include "core/services/desktop/power_service.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/services/socket/socket_service.h"
#include "core/signin/auth_provider.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/service_wiring.h"

#include <stdexcept>

namespace rododav {

namespace {
    // The QPointer turns null when the container is destroyed, so a later use raises a logic_error
    // instead of reaching a dangling reference.
    Container& alive(const QPointer<Container>& container)
    {
        if (!container) {
            throw std::logic_error("the container is gone");
        }
        return *container;
    }
} // namespace

const Provider<SessionServiceSet> sessionServiceSetProvider { "sessionServiceSetProvider",
    [](Container& c) { return std::make_unique<ContainerSessionServiceSet>(c); } };

ContainerSessionServiceSet::ContainerSessionServiceSet(Container& container, QObject* parent)
    : SessionServiceSet(parent), m_container(&container)
{
    // This is connected in the constructor, so consent changes reach listeners before any service
    // has started.
    connect(&container.read(consentServiceProvider), &ConsentService::changed, this, &SessionServiceSet::consentChanged);
}

void ContainerSessionServiceSet::startActivity()
{
    alive(m_container).read(activityServiceProvider).start();
}

void ContainerSessionServiceSet::stopActivity()
{
    alive(m_container).read(activityServiceProvider).stop();
}

void ContainerSessionServiceSet::startIdleMonitor(std::function<void(Instant)> onIdle, std::function<void(int)> onResume)
{
    IdleService& idle = alive(m_container).read(idleServiceProvider);
    // Each call replaces the shared service's earlier handler. idleSinceMs is scaled from
    // milliseconds to microseconds: 1500 becomes 1,500,000. An empty callback is stored but never
    // called.
    idle.onIdle = [onIdle = std::move(onIdle)](IdleEvent event) {
        if (onIdle) {
            onIdle(Instant::fromMicroseconds(event.idleSinceMs * 1000, true));
        }
    };
    idle.onResume = [onResume = std::move(onResume)](ResumeEvent event) {
        if (onResume) {
            onResume(event.idleSeconds);
        }
    };
    idle.start();
}

void ContainerSessionServiceSet::stopIdleMonitor()
{
    IdleService& idle = alive(m_container).read(idleServiceProvider);
    // The handlers are cleared after the stop, so the service no longer holds callbacks into the
    // session that has stopped.
    idle.stop();
    idle.onIdle = nullptr;
    idle.onResume = nullptr;
}

void ContainerSessionServiceSet::forwardScreenshots()
{
    // The flag keeps the connections to one per set. Without it, each capture and each error would
    // be delivered twice.
    if (m_forwardingScreenshots) {
        return;
    }
    ScreenshotService& screenshots = alive(m_container).read(screenshotServiceProvider);
    // The capture's payload is dropped, so listeners learn only that a capture happened.
    connect(&screenshots, &ScreenshotService::captureEvent, this, [this] { emit screenshotCaptured(); });
    connect(&screenshots, &ScreenshotService::errorEvent, this, &SessionServiceSet::screenshotFailed);
    m_forwardingScreenshots = true;
}

void ContainerSessionServiceSet::startScreenshots()
{
    // Forwarding is wired before the service starts, so its captures reach this set's signal.
    forwardScreenshots();
    alive(m_container).read(screenshotServiceProvider).start();
}

void ContainerSessionServiceSet::stopScreenshots()
{
    alive(m_container).read(screenshotServiceProvider).stop();
}

void ContainerSessionServiceSet::updateScreenshotSettings(const ScreenshotSettings& settings)
{
    forwardScreenshots();
    alive(m_container).read(screenshotServiceProvider).updateSettings(settings);
}

void ContainerSessionServiceSet::preventSleep()
{
    alive(m_container).read(powerServiceProvider).preventSleep();
}

void ContainerSessionServiceSet::allowSleep()
{
    alive(m_container).read(powerServiceProvider).allowSleep();
}

void ContainerSessionServiceSet::connectLiveEvents()
{
    SocketService& socket = alive(m_container).read(socketServiceProvider);
    // The subscription is made once, but connect() runs on every call. Its task goes to
    // fireAndForget under the SocketService label and is not awaited.
    if (!m_forwardingLiveEvents) {
        socket.events().subscribe(this, [this](const SocketEvent& event) { emit liveEvent(event); });
        m_forwardingLiveEvents = true;
    }
    fireAndForget(socket.connect(), QStringLiteral("SocketService"));
}

ConsentState ContainerSessionServiceSet::consent() const
{
    return alive(m_container).read(consentServiceProvider).state();
}

QCoro::Task<ConsentState> ContainerSessionServiceSet::loadConsent()
{
    // Both this set and the consent service are watched across the await, because either may be
    // destroyed while the load runs.
    QPointer<ContainerSessionServiceSet> self(this);
    Container& container = alive(m_container);
    QPointer<ConsentService> consent(&container.read(consentServiceProvider));
    // When signed out, the load is for an empty ConsentOwner.
    const auto& auth = container.read(authStateProvider).state().value();
    auto load = consent->loadFor(auth ? ConsentOwner { auth->userId(), auth->orgId() } : ConsentOwner {});
    co_await std::move(load);
    // A load that outlives either object ends in a logic_error rather than reading freed state.
    if (!self || !consent) {
        throw std::logic_error("the consent service is gone");
    }
    co_return ConsentState(consent->state());
}

void ContainerSessionServiceSet::followEvidence(const ConsentState& consent, std::function<void(const QString&)> tell)
{
    Container& container = alive(m_container);
    EvidenceAsk ask;
    // Both idle detection and activity tracking need idle time.
    if (consent.idleDetection || consent.activityTracking) {
        ask.facilities.insert(Facility::IdleTime);
    }
    // Screenshots count only when the person consents and the screenshot settings also have them
    // enabled.
    const bool screenshots = consent.screenshots && container.read(screenshotServiceProvider).settings().enabled();
    if (screenshots) {
        ask.facilities.insert(Facility::ScreenCapture);
    }
    // Each screenshot and the activity's usage name the window in front.
    if (consent.activityTracking || screenshots) {
        ask.facilities.insert(Facility::ForegroundWindow);
    }
    container.read(evidenceFacilitiesProvider).follow(std::move(ask), std::move(tell));
}

void ContainerSessionServiceSet::stopFollowingEvidence()
{
    // Unlike the other methods, this does nothing once the container is gone, so stopping during
    // teardown does not throw.
    if (m_container) {
        m_container->read(evidenceFacilitiesProvider).stopFollowing();
    }
}

} // namespace rododav
