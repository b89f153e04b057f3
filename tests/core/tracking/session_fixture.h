/*
 * Provides the test doubles for everything a TrackingSession is linked to except the API.
 * SessionLinksRecorder implements the command queue, prompts and outlets itself, and owns the
 * focus and background-service fakes, a consent service over its own preference store, and the
 * state cells. links() hands out pointers into the recorder, so it must outlive any session built
 * from those links. Tests read the recorded calls straight from its public lists and counters. Its
 * clock is the fake timers' time plus a manual offset.
 */
#pragma once

#include "core/container/state_cell.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/storage/preference_store.h"
#include "core/tracking/command_queue.h"
#include "core/tracking/session_outlets.h"
#include "core/tracking/session_prompts.h"
#include "core/tracking/tracking_session.h"
#include "support/await.h"
#include "support/fakes/fake_one_shot_timers.h"

#include <QDir>
#include <QJsonObject>
#include <QStringList>

#include <memory>

namespace rododav::test {

// Records each call name in order; only stop clears `active`, so a paused fake still reports
// itself active.
struct FakeFocus : FocusControl {
    bool active = false;
    QStringList calls;
    bool isActive() const override { return active; }
    void pause() override { calls << "pause"; }
    void resume() override { calls << "resume"; }
    void stop() override
    {
        calls << "stop";
        active = false;
    }
};

struct FakeServices : SessionBackgroundServices {
    bool running = false;
    int starts = 0;
    int stops = 0;
    // Counts only the switch from stopped to running, while stop counts every call: start, start,
    // stop, stop leaves starts at 1 and stops at 2.
    void start() override
    {
        if (!running) {
            ++starts;
        }
        running = true;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
};

struct QueuedRow {
    QString entryId;
    QString type;
    QJsonObject payload;
    QString key;
};

struct ToastSeen {
    QString message;
    ToastType type;
    std::chrono::milliseconds duration;
};

// Everything a session talks to except the API, recorded; the clock moves
// with the fake timers, plus `jump` for a machine that slept.
struct SessionLinksRecorder : CommandQueue, SessionPrompts, SessionOutlets {
    // `store` is declared before `consent`, so it is already built when `consent(store)` runs; the
    // preferences file lives inside the given folder.
    explicit SessionLinksRecorder(const QString& folder) : store(QDir(folder).filePath("prefs.json")), consent(store) { }

    Clock clock()
    {
        // The lambda captures `this` and reads the time on every call, so a jump made after the
        // clock was handed out still shows.
        return [this] { return Instant::fromMicroseconds(timers.nowMicros() + jumpMicros, true); };
    }
    Instant now() const { return Instant::fromMicroseconds(timers.nowMicros() + jumpMicros, true); }
    // Only adds to the offset and leaves the fake timers' own time alone; jump(90) adds 90,000,000
    // µs.
    void jump(qint64 seconds) { jumpMicros += seconds * 1'000'000; }

    TrackingSessionLinks links(RododavApi& api)
    {
        // Every pointer except `api` points into this recorder; the caller owns the API object.
        TrackingSessionLinks l;
        l.api = &api;
        l.consent = &consent;
        l.queue = this;
        l.prompts = this;
        l.outlets = this;
        l.focus = &focus;
        l.services = &services;
        l.isTrackingActive = &isTrackingActive;
        l.isTrackingPaused = &isTrackingPaused;
        l.activeEntryId = &activeEntryId;
        return l;
    }

    // The person: signed in as `who`, answering the wizard with `wizardResult`.
    ConsentOwner signedIn() const override { return who; }
    QCoro::Task<std::optional<ConsentState>> askConsent() override
    {
        // Counted before the answer is awaited, so a wizard that is shown and then cancelled still
        // counts.
        ++wizardShown;
        return wizardAnswer();
    }
    void toast(const QString& message, ToastType type, std::chrono::milliseconds duration) override
    {
        toasts << ToastSeen { message, type, duration };
    }

    // The app around the session, recorded.
    void showInTray(
        TrayState state, std::optional<QString> project, std::optional<QString> elapsed, std::function<QString()> elapsedNow) override
    {
        // One line per call, e.g. a state name then "|Website Redesign|-" when no elapsed text is
        // given.
        tray << TrayService::stateName(state) + "|" + project.value_or("-") + "|" + elapsed.value_or("-");
        // Keeps only the latest callback, so a test can ask what the tray would show now.
        trayElapsedNow = std::move(elapsedNow);
    }
    void refreshTodayEntries() override { ++todayRefreshes; }
    void refreshActiveEntry() override { ++activeRefreshes; }
    void entryChanged(const QString& entryId) override
    {
        if (onEntryChanged) {
            onEntryChanged(entryId);
        }
    }
    std::optional<QString> projectNameFor(const QString& id) const override
    {
        // Only this one id has a name; every other id gets no name.
        if (id == "proj_website") {
            return QStringLiteral("Website Redesign");
        }
        return std::nullopt;
    }
    QCoro::Task<> recordSession(double hours) override
    {
        points << hours;
        return done();
    }

    // As the real wizard: the answer is stored before it closes with it.
    QCoro::Task<std::optional<ConsentState>> wizardAnswer()
    {
        // With no answer set, the wizard closes with nothing and the consent service is left
        // unchanged.
        if (!wizardResult) {
            co_return std::nullopt;
        }
        const ConsentState chosen = *wizardResult;
        // The choice goes through the consent service, and the state returned is read back from it
        // after the write.
        co_await consent.completeWizard(
            chosen.screenshots, chosen.activityTracking, chosen.idleDetection, chosen.webcamVerification, chosen.dataUsage);
        co_return consent.state();
    }
    static QCoro::Task<> done() { co_return; }
    // The queue records what it is given; nothing waits in it.
    QCoro::Task<> queue(EntryCommand command) override
    {
        // The throw happens inside the coroutine, so the caller sees it when it awaits the
        // returned task.
        if (queueFails) {
            throw std::runtime_error("database is locked");
        }
        rows << QueuedRow { command.entryId, command.type(), command.body().toJsonObject(), command.idempotencyKey };
        co_return;
    }
    // Nothing is ever kept, so these report an empty queue and nothing delivered.
    QCoro::Task<bool> hasQueuedCommands(QString) override { co_return false; }
    QCoro::Task<bool> hasQueuedStop(QString) override { co_return false; }
    void replayNow() override { }
    QCoro::Task<bool> deliverQueued(QString) override { co_return false; }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const ToastSeen& t : toasts) {
            texts << t.message;
        }
        return texts;
    }

    FakeOneShotTimers timers;
    qint64 jumpMicros = 0;
    PreferenceStore store;
    ConsentService consent;
    FakeFocus focus;
    FakeServices services;
    StateCell<bool> isTrackingActive { false };
    StateCell<bool> isTrackingPaused { false };
    StateCell<std::optional<QString>> activeEntryId;
    QStringList tray;
    std::function<QString()> trayElapsedNow; // the clock the tray was given last
    QList<ToastSeen> toasts;
    QList<QueuedRow> rows;
    QList<double> points;
    bool queueFails = false;
    ConsentOwner who { QStringLiteral("user_1"), QStringLiteral("org_1") };
    std::function<void(const QString&)> onEntryChanged; // nothing by default
    int wizardShown = 0;
    std::optional<ConsentState> wizardResult;
    int todayRefreshes = 0;
    int activeRefreshes = 0;
};

} // namespace rododav::test
