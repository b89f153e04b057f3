#include "core/services/socket/socket_event.h"

#include <QJsonValue>

namespace rododav {

namespace {
    bool isEntryEvent(const QString& event)
    {
        return event.startsWith(QStringLiteral("timeEntry:"));
    }

    bool isTaskEvent(const QString& event)
    {
        return event.startsWith(QStringLiteral("task:"));
    }

    bool present(const QJsonValue& value)
    {
        return !value.isUndefined() && !value.isNull();
    }

    // The first present field of a time-entry event that names the entry, with
    // the object it was found in: entryId, timeEntry._id (through timeEntry), _id.
    struct EntryField {
        QString name;
        QJsonValue value;
    };
    std::optional<EntryField> entryField(const QJsonObject& data)
    {
        if (const QJsonValue id = data.value(QStringLiteral("entryId")); present(id)) {
            return EntryField { QStringLiteral("entryId"), id };
        }
        if (const QJsonValue entry = data.value(QStringLiteral("timeEntry")); present(entry)) {
            if (!entry.isObject()) {
                return EntryField { QStringLiteral("timeEntry"), entry };
            }
            const QJsonValue id = entry.toObject().value(QStringLiteral("_id"));
            return present(id) ? std::optional(EntryField { QStringLiteral("timeEntry._id"), id }) : std::nullopt;
        }
        if (const QJsonValue id = data.value(QStringLiteral("_id")); present(id)) {
            return EntryField { QStringLiteral("_id"), id };
        }
        return std::nullopt;
    }

    std::optional<QString> notOf(const QString& field, const QJsonValue& value, bool (QJsonValue::*is)() const, const char* type)
    {
        if (!present(value) || (value.*is)()) {
            return std::nullopt;
        }
        return field + QStringLiteral(" is not ") + QLatin1String(type);
    }
} // namespace

std::optional<QString> SocketEvent::payloadProblem() const
{
    if (isEntryEvent(event)) {
        const std::optional<EntryField> field = entryField(data);
        if (!field) {
            return std::nullopt;
        }
        return field->name == QStringLiteral("timeEntry") ? notOf(field->name, field->value, &QJsonValue::isObject, "an object")
                                                          : notOf(field->name, field->value, &QJsonValue::isString, "text");
    }
    if (isTaskEvent(event)) {
        return notOf(QStringLiteral("projectId"), data.value(QStringLiteral("projectId")), &QJsonValue::isString, "text");
    }
    if (event == QStringLiteral("screenshot:settings")) {
        for (const char* key : { "screenshotsPerInterval", "quality" }) {
            if (auto problem = notOf(QLatin1String(key), data.value(QLatin1String(key)), &QJsonValue::isDouble, "a number")) {
                return problem;
            }
        }
        for (const char* key : { "blurEnabled", "enabled" }) {
            if (auto problem = notOf(QLatin1String(key), data.value(QLatin1String(key)), &QJsonValue::isBool, "true or false")) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> SocketEvent::entryId() const
{
    if (!isEntryEvent(event)) {
        return std::nullopt;
    }
    const std::optional<EntryField> field = entryField(data);
    if (!field || !field->value.isString()) {
        return std::nullopt;
    }
    return field->value.toString();
}

std::optional<QString> SocketEvent::projectId() const
{
    if (!isTaskEvent(event)) {
        return std::nullopt;
    }
    const QJsonValue value = data.value(QStringLiteral("projectId"));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace rododav
