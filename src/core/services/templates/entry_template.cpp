/*
 * Writes an EntryTemplate as JSON text with a fixed key order and reads one back from a parsed
 * object, using the shared json helpers for required and optional keys.
 */
#include "core/services/templates/entry_template.h"

#include "core/util/json_fields.h"
#include "core/util/ordered_json.h"

namespace rododav {

QByteArray EntryTemplate::toJson() const
{
    // Keys are inserted in the order the header describes; an unset optional is skipped rather
    // than written as null.
    OrderedJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("projectId"), projectId);
    object.insert(QStringLiteral("projectName"), projectName);
    if (taskId)
        object.insert(QStringLiteral("taskId"), *taskId);
    if (taskName)
        object.insert(QStringLiteral("taskName"), *taskName);
    if (description)
        object.insert(QStringLiteral("description"), *description);
    return object.toJson();
}

EntryTemplate EntryTemplate::fromJson(const QJsonObject& object)
{
    EntryTemplate t;
    // The three required keys go through requireString and the three optional ones through
    // optionalString, so a template read back equals the one written.
    t.id = json::requireString(object, QStringLiteral("id"));
    t.projectId = json::requireString(object, QStringLiteral("projectId"));
    t.projectName = json::requireString(object, QStringLiteral("projectName"));
    t.taskId = json::optionalString(object, QStringLiteral("taskId"));
    t.taskName = json::optionalString(object, QStringLiteral("taskName"));
    t.description = json::optionalString(object, QStringLiteral("description"));
    return t;
}

} // namespace rododav
