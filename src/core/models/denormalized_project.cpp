/*
 * Reads and writes the name and color that a time entry embeds for its project, gives them log
 * text and a hash, and picks the label that views show for an entry's project.
 */
#include "core/models/denormalized_project.h"

#include "core/models/record_format.h"
#include "core/util/json_fields.h"

namespace rododav {

DenormalizedProject::DenormalizedProject(std::optional<QString> name, std::optional<QString> color)
    : m_name(std::move(name)), m_color(std::move(color))
{
}

DenormalizedProject DenormalizedProject::fromJson(const QJsonObject& json)
{
    return DenormalizedProject(json::optionalString(json, QStringLiteral("name")), json::optionalString(json, QStringLiteral("color")));
}

OrderedJsonObject DenormalizedProject::toJson() const
{
    return OrderedJsonObject {
        { QStringLiteral("name"), json::fromOptional(m_name) },
        { QStringLiteral("color"), json::fromOptional(m_color) },
    };
}

QString DenormalizedProject::toString() const
{
    return record::describe("DenormalizedProject",
        {
            QStringLiteral("name: ") + record::text(m_name),
            QStringLiteral("color: ") + record::text(m_color),
        });
}

size_t qHash(const DenormalizedProject& project, size_t seed)
{
    // The type name is mixed in before the two fields, and each field goes through hashOptional so
    // that an absent value is hashed apart from a present one.
    size_t hash = qHash(QLatin1String("DenormalizedProject"), seed);
    hash = record::hashOptional(project.name(), hash);
    return record::hashOptional(project.color(), hash);
}

QString noProjectName()
{
    return QStringLiteral("No project");
}

QString projectDisplayName(const std::optional<DenormalizedProject>& project)
{
    // An entry without a project, a project without a name and a project whose name is empty all
    // show noProjectName(); a name made only of spaces is shown as it is.
    return project && project->name() && !project->name()->isEmpty() ? *project->name() : noProjectName();
}

} // namespace rododav
