#pragma once

#include "core/models/time_entry.h"
#include "core/util/instant.h"

#include <QString>

#include <exception>
#include <optional>

namespace rododav {

class HttpError;

// The pure rules of a tracking session: elapsed time and the reading of a
// failed request.
namespace session_rules {

    // The elapsed time an adopted or paused entry shows: its durationAtPause, or
    // its duration when durationAtPause is below 1.
    qint64 elapsedFromEntry(const TimeEntry& entry);

    // While running: now minus the start, whole seconds cut toward zero, less
    // the seconds the entry spent paused (breaks and excluded idle time), at
    // least 0 — the server's own count of worked seconds.
    qint64 runningElapsed(const Instant& startTime, const Instant& now, qint64 pausedSeconds = 0);

    // The seconds a pause that ends at `resumedAt` adds to the entry's paused
    // time, as the server counts it: from the pause, or — for an idle pause
    // resumed with the idle time excluded — from the moment the quiet time
    // began; an idle pause whose idle time is included adds nothing.
    qint64 closedPauseSeconds(
        const Instant& pausedAt, const Instant& resumedAt, const std::optional<Instant>& idleSince, std::optional<bool> includeIdle);

    // Whole seconds from `earlier` to `later`, cut toward zero (may be negative).
    qint64 wholeSecondsBetween(const Instant& earlier, const Instant& later);

    // The failure is an HttpError that is a network failure
    // (HttpError::isNetworkFailure); anything else is false.
    bool _isNetworkError(std::exception_ptr error);

    // A stop, pause, resume or heartbeat refused because the server has no such
    // running entry: 404, or another 4xx whose code or message says it is not
    // active / already stopped.
    bool isEntryGoneError(std::exception_ptr error);

    // A start refused because an entry already runs: body "error" equal to
    // "ACTIVE_ENTRY_EXISTS", or a body "message" containing "already have an
    // active time entry".
    bool isActiveEntryExists(const HttpError& error);

    // The user-facing text of a failed start (also writes the diagnostic line
    // "[Rododav] startTimer ...": kind, status, path, message; never the body).
    QString _extractServerError(const HttpError& error);

    // The text of any failure: an HttpError's message, else the exception's text.
    QString failureText(std::exception_ptr error);

} // namespace session_rules

} // namespace rododav
