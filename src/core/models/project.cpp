/*
 * Maps a project between the server's JSON and the immutable Project, and gives it log text and a
 * hash. fromJson fills a Fields value key by key and hands it to the constructor. toJson writes
 * the same keys back in the same order, and qHash mixes in every field, so projects that are equal
 * under operator== hash alike.
 */
#include "core/models/project.h"

#include "core/models/record_format.h"
#include "core/util/json_fields.h"

namespace rododav {

Project Project::fromJson(const QJsonObject& json)
{
    Fields f;
    // Only the id and the name are required, and a missing one throws before any Project is built.
    f.id = json::requireString(json, QStringLiteral("_id"));
    f.name = json::requireString(json, QStringLiteral("name"));
    f.description = json::optionalString(json, QStringLiteral("description"));
    f.color = json::optionalString(json, QStringLiteral("color"));
    // A missing status falls back to "active", the same value a default-built Fields holds.
    f.status = json::stringOr(json, QStringLiteral("status"), QStringLiteral("active"));
    f.clientId = json::optionalString(json, QStringLiteral("clientId"));
    f.clientName = json::optionalString(json, QStringLiteral("clientName"));
    f.createdAt = json::optionalInstant(json, QStringLiteral("createdAt"));
    return Project(std::move(f));
}

OrderedJsonObject Project::toJson() const
{
    // Uses the same keys that fromJson reads, `_id` included, in field declaration order.
    return OrderedJsonObject {
        { QStringLiteral("_id"), m.id },
        { QStringLiteral("name"), m.name },
        { QStringLiteral("description"), json::fromOptional(m.description) },
        { QStringLiteral("color"), json::fromOptional(m.color) },
        { QStringLiteral("status"), m.status },
        { QStringLiteral("clientId"), json::fromOptional(m.clientId) },
        { QStringLiteral("clientName"), json::fromOptional(m.clientName) },
        { QStringLiteral("createdAt"), json::fromOptional(m.createdAt) },
    };
}

QString Project::toString() const
{
    using record::text;
    return record::describe("Project",
        {
            QStringLiteral("id: ") + text(m.id),
            QStringLiteral("name: ") + text(m.name),
            QStringLiteral("description: ") + text(m.description),
            QStringLiteral("color: ") + text(m.color),
            QStringLiteral("status: ") + text(m.status),
            QStringLiteral("clientId: ") + text(m.clientId),
            QStringLiteral("clientName: ") + text(m.clientName),
            QStringLiteral("createdAt: ") + text(m.createdAt),
        });
}

size_t qHash(const Project& project, size_t seed)
{
    using record::hashOptional;
    // The type name is mixed in first, then the fields in declaration order; changing that order
    // changes every hash value.
    size_t hash = qHash(QLatin1String("Project"), seed);
    hash = qHashMulti(hash, project.id(), project.name());
    hash = hashOptional(project.description(), hash);
    hash = hashOptional(project.color(), hash);
    hash = qHashMulti(hash, project.status());
    hash = hashOptional(project.clientId(), hash);
    hash = hashOptional(project.clientName(), hash);
    return hashOptional(project.createdAt(), hash);
}

} // namespace rododav
