#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// A saved way to start a session: a project, optionally a task and a description.
struct EntryTemplate {
    QString id;
    QString projectId;
    QString projectName;
    std::optional<QString> taskId;
    std::optional<QString> taskName;
    std::optional<QString> description;

    // id, projectId, projectName, then the optional fields that are set
    // (an unset one leaves its key out, never null).
    QByteArray toJson() const;
    // Throws JsonTypeError for a missing required key or a value of another type.
    static EntryTemplate fromJson(const QJsonObject& object);

    friend bool operator==(const EntryTemplate&, const EntryTemplate&) = default;
};

} // namespace rododav
