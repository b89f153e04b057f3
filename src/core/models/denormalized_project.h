#pragma once

#include "core/util/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// The project's display data that the server embeds in a time entry ("_project").
class DenormalizedProject {
public:
    DenormalizedProject() = default;
    DenormalizedProject(std::optional<QString> name, std::optional<QString> color);

    // Throws JsonTypeError when a value has the wrong JSON type.
    static DenormalizedProject fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
    QString toString() const;

    const std::optional<QString>& name() const { return m_name; }
    const std::optional<QString>& color() const { return m_color; }

    friend bool operator==(const DenormalizedProject&, const DenormalizedProject&) = default;

private:
    std::optional<QString> m_name;
    std::optional<QString> m_color;
};

size_t qHash(const DenormalizedProject& project, size_t seed = 0);

// The one name every view gives "no project": the picker's choice of none,
// and an entry without an embedded project or whose project has no name.
QString noProjectName();
// The embedded project's name, or noProjectName().
QString projectDisplayName(const std::optional<DenormalizedProject>& project);

} // namespace rododav
