/*
 * Declares Task, an immutable server task built from a complete Fields value, with value equality
 * and a matching qHash.
 */
#pragma once

#include "core/util/instant.h"
#include "core/util/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// A task of a project, as the server sends it. Immutable.
class Task {
public:
    // Groups every field so that a task is built in one step and compared with one defaulted ==.
    struct Fields {
        QString id;
        QString title;
        std::optional<QString> description;
        std::optional<QString> projectId;
        std::optional<QString> assigneeId;
        // Matches the fallback that fromJson uses for a missing status.
        QString status = QStringLiteral("todo");
        std::optional<QString> priority;
        std::optional<Instant> dueDate;
        std::optional<Instant> createdAt;

        bool operator==(const Fields&) const = default;
    };

    // This is the only constructor, so a Task cannot be default-built and always carries a full
    // Fields value.
    explicit Task(Fields fields) : m(std::move(fields)) { }

    // Throws JsonTypeError when `_id` or `title` is missing or a value has the
    // wrong JSON type.
    static Task fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
    QString toString() const;

    const QString& id() const { return m.id; }
    const QString& title() const { return m.title; }
    const std::optional<QString>& description() const { return m.description; }
    const std::optional<QString>& projectId() const { return m.projectId; }
    const std::optional<QString>& assigneeId() const { return m.assigneeId; }
    const QString& status() const { return m.status; }
    const std::optional<QString>& priority() const { return m.priority; }
    const std::optional<Instant>& dueDate() const { return m.dueDate; }
    const std::optional<Instant>& createdAt() const { return m.createdAt; }

    // Compares every field through the defaulted Fields ==; qHash hashes the same nine fields,
    // which keeps equal tasks at equal hashes.
    friend bool operator==(const Task& a, const Task& b) { return a.m == b.m; }

private:
    Fields m;
};

size_t qHash(const Task& task, size_t seed = 0);

} // namespace rododav
