#include "core/wiring/screenshot_uploads.h"

#include "core/container/container.h"
#include "core/services/sync/sync_service.h"

namespace rododav {

const Provider<ScreenshotUploads> screenshotUploadsProvider { "screenshotUploadsProvider",
    [](Container& c) {
        auto uploads = std::make_unique<ScreenshotUploads>();
        QObject::connect(&c.read(syncServiceProvider), &SyncService::screenshotUploaded, uploads.get(), &ScreenshotUploads::note);
        return uploads;
    } };

} // namespace rododav
