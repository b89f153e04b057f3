#pragma once

#include "core/container/state_cell.h"
#include "core/services/activity/activity_snapshot.h"
#include "core/services/screenshots/captured_screenshot.h"
#include "core/services/screenshots/screenshot_classification.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/services/screenshots/screenshot_upload.h"
#include "core/util/ordered_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace rododav {

class ActivityService;
class ConsentService;
class RododavApi;
class SyncService;

// The user's privacy switches (settings): what a screenshot may carry.
struct ScreenshotPrivacy {
    bool appUsage = false; // application name and top applications
    bool urlTracking = false; // URL and top hosts
};

// What the screenshot hooks use. The sync service is only reached after the
// upload has been waited for, when the app may be closing and its container
// gone: hence the guarded pointer.
struct ScreenshotHookSources {
    RododavApi* api = nullptr;
    QPointer<SyncService> sync;
    ActivityService* activity = nullptr;
    ConsentService* consent = nullptr;
    StateCell<std::optional<QString>>* activeEntryId = nullptr;
    std::function<ScreenshotPrivacy()> privacy; // read at each capture; both off without it
    std::function<void(const ScreenshotUpload&)> uploaded; // a live upload went through
};

// `snapshot` without what the switches that are off name (the window's
// application, or its URL and host; the top applications, or hosts): the
// activity sample a screenshot sends.
ActivitySnapshot withinPrivacy(ActivitySnapshot snapshot, ScreenshotPrivacy privacy);

// The classification of an activity snapshot (its window's title, level,
// application, clicks, keys and URL).
ScreenshotClassification classifySnapshot(const ActivitySnapshot& snapshot);

// The 14 text entries of a queued screenshot, in order: activityLevel,
// clickEvents, kbEvents, moveEvents, activeTime, idleTime, activeWindow,
// appName, url, isBlurred, timeEntryId, topApps, topUrls,
// aiPreClassification. appName, url and timeEntryId are left out when there
// is none or the matching switch is off; the lists are "[]" then.
OrderedJsonObject queuedScreenshotMetadata(const ActivitySnapshot& snapshot, bool isBlurred, const std::optional<QString>& timeEntryId,
    const ScreenshotClassification& classification, ScreenshotPrivacy privacy);

// The upload of one capture, under the same switches.
ScreenshotUpload screenshotUploadFor(const CapturedScreenshot& shot, const ActivitySnapshot& snapshot,
    const std::optional<QString>& timeEntryId, const ScreenshotClassification& classification, ScreenshotPrivacy privacy);

// A finished capture: dropped when flagged (the activity keeps counting),
// else uploaded with the interval's activity, and queued offline when the
// upload fails. A failure while queueing reaches the caller.
QCoro::Task<> uploadOrQueueScreenshot(ScreenshotHookSources sources, CapturedScreenshot shot);

// The hooks of the process's screenshot service: consent now, the activity
// of the moment classified, upload-or-queue, and a fresh window reading
// just before each grab.
ScreenshotHooks screenshotHooksFor(ScreenshotHookSources sources);

} // namespace rododav
