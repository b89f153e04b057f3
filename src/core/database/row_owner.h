#pragma once

#include <QString>

#include <optional>

namespace rododav {

// Who queued a row: the signed-in user and organisation at queue time. A row
// is replayed only under the same session, so evidence queued by one person
// is never sent with another person's token. An empty organisation id is
// stored as NULL.
struct RowOwner {
    QString userId;
    QString organizationId;

    friend bool operator==(const RowOwner&, const RowOwner&) = default;
};

// The owner a row was stored with, or nothing for rows written before owners
// were recorded (or while nobody was signed in).
std::optional<RowOwner> rowOwnerFromColumns(const std::optional<QString>& userId, const std::optional<QString>& organizationId);

} // namespace rododav
