#pragma once

#include "core/util/instant.h"
#include "core/util/ordered_json.h"

#include <QString>

#include <optional>

namespace rododav {

// One command on a time entry (stop, pause, resume, heartbeat) as the server
// takes it: POST "/time-entries/<id>/<kind>", the body only when it holds a
// field, under its idempotency key. The live call and the offline queue's
// replay send the same value (RododavApi::send), and the queue stores it as
// the row (type, entry id, body text, key) it has always stored, so rows
// written by earlier versions replay as they did.
struct EntryCommand {
    enum class Kind { stop, pause, resume, heartbeat };

    Kind kind = Kind::stop;
    QString entryId;
    // The fields of the body other than the time.
    OrderedJsonObject fields;
    // The moment the command means, sent as "clientTime" after the fields:
    // the server applies a replay at the person's moment, not when it arrives.
    std::optional<Instant> time;
    // Empty: the sender makes one (a fresh random key live, the queue's form
    // when queued).
    QString idempotencyKey;

    static EntryCommand stop(QString entryId, std::optional<Instant> endedAt = std::nullopt, QString key = {});
    // An idle pause also says when the quiet time began ("idleSince").
    static EntryCommand pause(QString entryId, QString reason, std::optional<Instant> idleSince = std::nullopt, QString key = {});
    // After an idle pause: whether the idle time counts as work ("includeIdle").
    static EntryCommand resume(QString entryId, std::optional<bool> includeIdle = std::nullopt, QString key = {});
    static EntryCommand heartbeat(QString entryId, QString key = {});

    // A row of the offline queue; nothing for a type no version ever queued.
    // A body text that is no JSON object fails as OrderedJsonObject::parse does.
    static std::optional<EntryCommand> fromQueued(const QString& type, QString entryId, const QString& body, QString key);
    // "stop", "pause", "resume", "heartbeat": the path's last segment and the queue's type.
    static std::optional<Kind> kindNamed(const QString& type);

    QString type() const;
    QString path() const;
    // The fields, then "clientTime" when the command has a time.
    OrderedJsonObject body() const;
    // As the queue keeps it: with the time it was decided at when it has none
    // of its own, so the replay means the person's moment.
    EntryCommand decidedAt(const Instant& at) const;

    // "<type>_<entry id>_<milliseconds at>": the key the queue makes, which
    // the live attempt uses too so that its replay carries the same key.
    static QString keyFor(const QString& type, const QString& entryId, const Instant& at);
};

} // namespace rododav
