/*
 * Maps a task between the server's JSON and the immutable Task, and gives it log text and a hash.
 * fromJson gathers the keys into a Fields value before it builds the Task. toJson writes them back
 * under the same keys in declaration order, and qHash covers all nine fields, so tasks that are
 * equal under operator== hash alike.
 */
#include "core/models/task.h"

#include "core/models/record_format.h"
#include "core/util/json_fields.h"

namespace rododav {

Task Task::fromJson(const QJsonObject& json)
{
    Fields f;
    // Only `_id` and `title` are required; a missing one throws, and no Task is built.
    f.id = json::requireString(json, QStringLiteral("_id"));
    f.title = json::requireString(json, QStringLiteral("title"));
    f.description = json::optionalString(json, QStringLiteral("description"));
    f.projectId = json::optionalString(json, QStringLiteral("projectId"));
    f.assigneeId = json::optionalString(json, QStringLiteral("assigneeId"));
    f.status = json::stringOr(json, QStringLiteral("status"), QStringLiteral("todo"));
    f.priority = json::optionalString(json, QStringLiteral("priority"));
    f.dueDate = json::optionalInstant(json, QStringLiteral("dueDate"));
    f.createdAt = json::optionalInstant(json, QStringLiteral("createdAt"));
    return Task(std::move(f));
}

OrderedJsonObject Task::toJson() const
{
    // The keys match the ones that fromJson reads, `_id` included, in the order the fields are
    // declared.
    return OrderedJsonObject {
        { QStringLiteral("_id"), m.id },
        { QStringLiteral("title"), m.title },
        { QStringLiteral("description"), json::fromOptional(m.description) },
        { QStringLiteral("projectId"), json::fromOptional(m.projectId) },
        { QStringLiteral("assigneeId"), json::fromOptional(m.assigneeId) },
        { QStringLiteral("status"), m.status },
        { QStringLiteral("priority"), json::fromOptional(m.priority) },
        { QStringLiteral("dueDate"), json::fromOptional(m.dueDate) },
        { QStringLiteral("createdAt"), json::fromOptional(m.createdAt) },
    };
}

QString Task::toString() const
{
    using record::text;
    return record::describe("Task",
        {
            QStringLiteral("id: ") + text(m.id),
            QStringLiteral("title: ") + text(m.title),
            QStringLiteral("description: ") + text(m.description),
            QStringLiteral("projectId: ") + text(m.projectId),
            QStringLiteral("assigneeId: ") + text(m.assigneeId),
            QStringLiteral("status: ") + text(m.status),
            QStringLiteral("priority: ") + text(m.priority),
            QStringLiteral("dueDate: ") + text(m.dueDate),
            QStringLiteral("createdAt: ") + text(m.createdAt),
        });
}

size_t qHash(const Task& task, size_t seed)
{
    using record::hashOptional;
    // The type name seeds the hash before the fields, which follow in declaration order; the
    // optional fields go through hashOptional so that absent and present values differ.
    size_t hash = qHash(QLatin1String("Task"), seed);
    hash = qHashMulti(hash, task.id(), task.title());
    hash = hashOptional(task.description(), hash);
    hash = hashOptional(task.projectId(), hash);
    hash = hashOptional(task.assigneeId(), hash);
    hash = qHashMulti(hash, task.status());
    hash = hashOptional(task.priority(), hash);
    hash = hashOptional(task.dueDate(), hash);
    return hashOptional(task.createdAt(), hash);
}

} // namespace rododav
