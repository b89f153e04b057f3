#include "core/wiring/screenshot_hooks.h"

#include "core/network/http_error.h"
#include "core/network/idempotency_key.h"
#include "core/services/activity/activity_service.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/services/screenshots/screenshot_classifier.h"
#include "core/services/sync/sync_service.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

namespace rododav {

namespace {

    QList<OrderedJsonObject> appList(const ActivitySnapshot& snapshot, ScreenshotPrivacy privacy)
    {
        QList<OrderedJsonObject> list;
        if (privacy.appUsage) {
            for (const AppUsage& usage : snapshot.topApps) {
                list.append(usage.toJson());
            }
        }
        return list;
    }

    QList<OrderedJsonObject> hostList(const ActivitySnapshot& snapshot, ScreenshotPrivacy privacy)
    {
        QList<OrderedJsonObject> list;
        if (privacy.urlTracking) {
            for (const UrlUsage& usage : snapshot.topUrls) {
                list.append(usage.toJson());
            }
        }
        return list;
    }

    std::optional<QString> urlOf(const ActivitySnapshot& snapshot, ScreenshotPrivacy privacy)
    {
        if (!privacy.urlTracking || !snapshot.window.url || snapshot.window.url->isEmpty()) {
            return std::nullopt;
        }
        return snapshot.window.url;
    }

    // Only the API's own message: the client's error record keeps the request,
    // and so its Authorization header.
    QString uploadFailureText(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const HttpError& failure) {
            if (const ApiException* api = failure.apiException()) {
                return api->toString();
            }
            return failure.toString();
        } catch (...) {
            return describeException(std::current_exception());
        }
    }

} // namespace

ActivitySnapshot withinPrivacy(ActivitySnapshot snapshot, ScreenshotPrivacy privacy)
{
    if (!privacy.appUsage) {
        snapshot.window.appName = ActiveWindowInfo {}.appName;
        snapshot.topApps.clear();
    }
    if (!privacy.urlTracking) {
        snapshot.window.url.reset();
        snapshot.window.host.reset();
        snapshot.topUrls.clear();
    }
    return snapshot;
}

ScreenshotClassification classifySnapshot(const ActivitySnapshot& snapshot)
{
    // Without an idle time nothing says the person was away, so the picture
    // is not called "idle"; counts the desktop cannot give are taken as none.
    return ScreenshotClassifier::classify(snapshot.window.title, snapshot.activityLevel.value_or(100), snapshot.window.appName,
        snapshot.clickEvents.value_or(0), snapshot.keyboardEvents.value_or(0), snapshot.window.url);
}

OrderedJsonObject queuedScreenshotMetadata(const ActivitySnapshot& snapshot, bool isBlurred, const std::optional<QString>& timeEntryId,
    const ScreenshotClassification& classification, ScreenshotPrivacy privacy)
{
    CapturedScreenshot shot;
    shot.isBlurred = isBlurred;
    return screenshotUploadFor(shot, snapshot, timeEntryId, classification, privacy).queuedMetadata();
}

ScreenshotUpload screenshotUploadFor(const CapturedScreenshot& shot, const ActivitySnapshot& snapshot,
    const std::optional<QString>& timeEntryId, const ScreenshotClassification& classification, ScreenshotPrivacy privacy)
{
    ScreenshotUpload upload;
    upload.imageBytes = shot.bytes;
    upload.filename = shot.filename;
    upload.timestamp = Instant::fromDateTime(shot.capturedAt);
    upload.timeEntryId = timeEntryId;
    upload.activityLevel = snapshot.activityLevel;
    upload.clickEvents = snapshot.clickEvents;
    upload.kbEvents = snapshot.keyboardEvents;
    upload.moveEvents = snapshot.moveEvents;
    upload.activeTime = snapshot.activeSeconds;
    upload.idleTime = snapshot.idleSeconds;
    if (snapshot.windowKnown) {
        upload.activeWindow = snapshot.window.title;
        if (privacy.appUsage) {
            upload.appName = snapshot.window.appName;
        }
    }
    upload.url = urlOf(snapshot, privacy);
    upload.topApps = appList(snapshot, privacy);
    upload.topUrls = hostList(snapshot, privacy);
    upload.isBlurred = shot.isBlurred;
    upload.aiPreClassification = classification.toJson();
    return upload;
}

QCoro::Task<> uploadOrQueueScreenshot(ScreenshotHookSources sources, CapturedScreenshot shot)
{
    if (shot.isFlagged) {
        log::info("Services", QStringLiteral("Screenshot skipped: ") + shot.flagReason.value_or(QStringLiteral("flagged")));
        co_return;
    }
    // A grab that was under way when the person turned screenshots off
    // never leaves the machine.
    if (sources.consent && !sources.consent->state().screenshots) {
        log::info("Services", QStringLiteral("Screenshot dropped: screenshots are turned off"));
        co_return;
    }
    const ScreenshotPrivacy privacy = sources.privacy ? sources.privacy() : ScreenshotPrivacy {};
    // What leaves is gathered under the switches of this moment, the
    // classification included (its category would tell the site). The
    // sensitivity check before the grab still reads the whole window: it
    // only decides locally to blur or skip.
    const ActivitySnapshot snapshot = withinPrivacy(sources.activity->snapshotAndReset(), privacy);
    const std::optional<QString> entryId = sources.activeEntryId->value();
    const ScreenshotClassification classification = classifySnapshot(snapshot);
    // One upload value: sent now, or queued as it is when sending fails,
    // under the session of the capture (not of the moment it is queued).
    ScreenshotUpload upload = screenshotUploadFor(shot, snapshot, entryId, classification, privacy);
    upload.owner = sources.sync->currentOwner();
    upload.idempotencyKey = QStringLiteral("ss_") + newIdempotencyKey(); // kept if it has to be queued
    std::exception_ptr failure;
    try {
        auto sending = sources.api->uploadScreenshot(upload);
        co_await std::move(sending);
        if (sources.uploaded) {
            sources.uploaded(upload);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!sources.sync) {
        log::warning(
            "Services", QStringLiteral("Screenshot upload failed while the app was closing, not queued: ") + uploadFailureText(failure));
        co_return;
    }
    log::warning("Services", QStringLiteral("Screenshot upload failed, queuing offline: ") + uploadFailureText(failure));
    auto queued = sources.sync->queueScreenshot(upload);
    co_await std::move(queued);
}

ScreenshotHooks screenshotHooksFor(ScreenshotHookSources sources)
{
    ScreenshotHooks hooks;
    hooks.canCapture = [consent = sources.consent] { return consent->state().screenshots; };
    hooks.classify = [activity = sources.activity] { return classifySnapshot(activity->peek()); };
    hooks.onCaptured = [sources](CapturedScreenshot shot) { return uploadOrQueueScreenshot(sources, std::move(shot)); };
    hooks.readActiveWindow = [activity = sources.activity] { return activity->refreshActiveWindow(); };
    return hooks;
}

} // namespace rododav
