#include "core/wiring/service_wiring.h"

#include "core/container/container.h"
#include "core/network/api_client.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/platform/tray/tray_host.h"
#include "core/platform/tray/tray_icon.h"
#include "core/services/activity/activity_service.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/services/desktop/tray_service.h"
#include "core/services/device/device_identity_service.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/services/socket/socket_service.h"
#include "core/services/sync/sync_service.h"
#include "core/settings/settings_notifier.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/screenshot_hooks.h"
#include "core/wiring/screenshot_uploads.h"
#include "core/wiring/window_state.h"

#include <QPointer>

#include <stdexcept>

namespace rododav {

namespace {
    QCoro::Task<DeviceIdentity> identityFromContainer(QPointer<Container> container)
    {
        if (!container) {
            throw std::runtime_error("the container is gone");
        }
        DeviceIdentityService& service = container->read(deviceIdentityServiceProvider);
        if (!service.isLoaded()) {
            auto loading = service.load();
            co_return co_await std::move(loading);
        }
        co_return service.current();
    }
} // namespace

const Provider<TrayService> trayServiceProvider { "trayServiceProvider", [](Container& c) {
                                                     TrayActions actions;
                                                     RequestCounter& timerToggle = c.read(timerToggleRequestProvider);
                                                     actions.toggleTimer = [&timerToggle] { timerToggle.request(); };
                                                     RequestCounter& pauseToggle = c.read(pauseToggleRequestProvider);
                                                     actions.togglePause = [&pauseToggle] { pauseToggle.request(); };
                                                     return std::make_unique<TrayService>(c.read(trayIconProvider), std::move(actions),
                                                         QString(), &c.read(trayHostProvider));
                                                 } };

const Provider<StateCell<std::optional<QString>>> activeEntryIdProvider { "activeEntryIdProvider",
    [](Container&) { return std::make_unique<StateCell<std::optional<QString>>>(std::nullopt); } };

const Provider<ScreenshotService> screenshotServiceProvider { "screenshotServiceProvider",
    [](Container& c) {
        ScreenshotHookSources sources;
        sources.api = &c.read(rododavApiProvider);
        sources.sync = &c.read(syncServiceProvider);
        sources.activity = &c.read(activityServiceProvider);
        sources.consent = &c.read(consentServiceProvider);
        sources.activeEntryId = &c.read(activeEntryIdProvider);
        SettingsNotifier& settings = c.read(settingsProvider);
        sources.privacy = [&settings] {
            return ScreenshotPrivacy { settings.state().appUsageEnabled, settings.state().urlTrackingEnabled };
        };
        sources.uploaded = [uploads = QPointer<ScreenshotUploads>(&c.read(screenshotUploadsProvider))](const ScreenshotUpload& upload) {
            if (uploads) {
                uploads->note(upload.owner, upload.timestamp.toDateTime(), upload.activityLevel);
            }
        };
        auto service = std::make_unique<ScreenshotService>(c.read(screenCaptureProvider), screenshotHooksFor(std::move(sources)));
        // The person's capture interval, followed at once, also mid-session.
        const auto follow
            = [&settings, target = service.get()] { target->setPreferredInterval(settings.state().screenshotIntervalMinutes * 60); };
        follow();
        QObject::connect(&settings, &SettingsNotifier::changed, service.get(), follow);
        return service;
    } };

void installServiceWiring(Container& container)
{
    container.overrideWith(deviceIdentitySourceProvider, [](Container& c) {
        QPointer<Container> guarded(&c);
        return std::make_unique<DeviceIdentitySource>(DeviceIdentitySource { [guarded] { return identityFromContainer(guarded); } });
    });
}

void connectReconnectToSync(Container& container)
{
    SyncService& sync = container.read(syncServiceProvider);
    QPointer<SyncService> guarded(&sync);
    container.read(socketServiceProvider).onReconnect = [guarded] {
        if (guarded) {
            guarded->serverReached();
        }
    };
}

} // namespace rododav
