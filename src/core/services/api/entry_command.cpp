#include "core/services/api/entry_command.h"

#include "core/network/path_segment.h"

namespace rododav {

namespace {
    QString utcText(const Instant& at)
    {
        return at.toUtc().toIso8601();
    }
} // namespace

EntryCommand EntryCommand::stop(QString entryId, std::optional<Instant> endedAt, QString key)
{
    return EntryCommand { Kind::stop, std::move(entryId), {}, endedAt, std::move(key) };
}

EntryCommand EntryCommand::pause(QString entryId, QString reason, std::optional<Instant> idleSince, QString key)
{
    OrderedJsonObject fields;
    fields.insert(QStringLiteral("reason"), reason);
    if (idleSince) {
        fields.insert(QStringLiteral("idleSince"), utcText(*idleSince));
    }
    return EntryCommand { Kind::pause, std::move(entryId), std::move(fields), std::nullopt, std::move(key) };
}

EntryCommand EntryCommand::resume(QString entryId, std::optional<bool> includeIdle, QString key)
{
    OrderedJsonObject fields;
    if (includeIdle) {
        fields.insert(QStringLiteral("includeIdle"), *includeIdle);
    }
    return EntryCommand { Kind::resume, std::move(entryId), std::move(fields), std::nullopt, std::move(key) };
}

EntryCommand EntryCommand::heartbeat(QString entryId, QString key)
{
    return EntryCommand { Kind::heartbeat, std::move(entryId), {}, std::nullopt, std::move(key) };
}

std::optional<EntryCommand::Kind> EntryCommand::kindNamed(const QString& type)
{
    if (type == QLatin1String("stop")) {
        return Kind::stop;
    }
    if (type == QLatin1String("pause")) {
        return Kind::pause;
    }
    if (type == QLatin1String("resume")) {
        return Kind::resume;
    }
    if (type == QLatin1String("heartbeat")) {
        return Kind::heartbeat;
    }
    return std::nullopt;
}

std::optional<EntryCommand> EntryCommand::fromQueued(const QString& type, QString entryId, const QString& body, QString key)
{
    const std::optional<Kind> kind = kindNamed(type);
    if (!kind) {
        return std::nullopt;
    }
    // The stored body already holds its time: it is sent as it was written.
    return EntryCommand { *kind, std::move(entryId), OrderedJsonObject::parse(body.toUtf8()), std::nullopt, std::move(key) };
}

QString EntryCommand::type() const
{
    switch (kind) {
    case Kind::stop:
        return QStringLiteral("stop");
    case Kind::pause:
        return QStringLiteral("pause");
    case Kind::resume:
        return QStringLiteral("resume");
    case Kind::heartbeat:
        return QStringLiteral("heartbeat");
    }
    return {};
}

QString EntryCommand::path() const
{
    return QStringLiteral("/time-entries/") + encodePathSegment(entryId) + QLatin1Char('/') + type();
}

OrderedJsonObject EntryCommand::body() const
{
    OrderedJsonObject body = fields;
    if (time) {
        body.insert(QStringLiteral("clientTime"), utcText(*time));
    }
    return body;
}

EntryCommand EntryCommand::decidedAt(const Instant& at) const
{
    EntryCommand queued = *this;
    if (!queued.time) {
        queued.time = at;
    }
    return queued;
}

QString EntryCommand::keyFor(const QString& type, const QString& entryId, const Instant& at)
{
    return type + QLatin1Char('_') + entryId + QLatin1Char('_') + QString::number(at.millisecondsSinceEpoch());
}

} // namespace rododav
