/*
 * Declares Project, an immutable server project built from a complete Fields value, with value
 * equality and a matching qHash.
 */
#pragma once

#include "core/util/instant.h"
#include "core/util/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// A project of the organisation, as the server sends it. Immutable.
class Project {
public:
    // Groups every field so that a project is built in one step and compared with one defaulted
    // ==.
    struct Fields {
        QString id;
        QString name;
        std::optional<QString> description;
        std::optional<QString> color;
        // Matches the fallback that fromJson uses for a missing status.
        QString status = QStringLiteral("active");
        std::optional<QString> clientId;
        std::optional<QString> clientName;
        std::optional<Instant> createdAt;

        bool operator==(const Fields&) const = default;
    };

    // This is the only constructor, so a Project cannot be default-built and always carries a full
    // Fields value.
    explicit Project(Fields fields) : m(std::move(fields)) { }

    // Throws JsonTypeError when `_id` or `name` is missing or a value has the
    // wrong JSON type.
    static Project fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
    QString toString() const;

    const QString& id() const { return m.id; }
    const QString& name() const { return m.name; }
    const std::optional<QString>& description() const { return m.description; }
    const std::optional<QString>& color() const { return m.color; }
    const QString& status() const { return m.status; }
    const std::optional<QString>& clientId() const { return m.clientId; }
    const std::optional<QString>& clientName() const { return m.clientName; }
    const std::optional<Instant>& createdAt() const { return m.createdAt; }

    // Compares every field through the defaulted Fields ==; qHash covers the same eight fields, so
    // equal projects hash equally.
    friend bool operator==(const Project& a, const Project& b) { return a.m == b.m; }

private:
    Fields m;
};

size_t qHash(const Project& project, size_t seed = 0);

} // namespace rododav
