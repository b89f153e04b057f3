#pragma once

#include "core/models/time_entry.h"
#include "core/util/instant.h"

#include <QString>

#include <exception>

namespace rododav {

class HttpError;

// The pure rules of a tracking session: elapsed time and the reading of a
// failed request.
namespace session_rules {

    // The elapsed time an adopted or paused entry shows: its durationAtPause, or
    // its duration when durationAtPause is below 1.
    qint64 elapsedFromEntry(const TimeEntry& entry);

    // While running: now minus the start, whole seconds cut toward zero (at least 0).
    qint64 runningElapsed(const Instant& startTime, const Instant& now);

    // Whole seconds from `earlier` to `later`, cut toward zero (may be negative).
    qint64 wholeSecondsBetween(const Instant& earlier, const Instant& later);

    // True for a connect, send or receive time-out, a connection error, or an
    // unclassified failure without an answer. Anything that is no HttpError is false.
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
