#pragma once

#include <QString>

#include <optional>

namespace rododav {

// Who queued a row: the user and organisation signed in when the thing was
// captured or decided. A row is replayed only under the same session, so
// evidence queued by one person is never sent with another person's token.
// An empty organisation id is stored as NULL. An owner with an empty user id
// is nobody: the row was queued while nobody was signed in (stored as an
// empty user id), and no session ever replays it.
struct RowOwner {
    QString userId;
    QString organizationId;

    static RowOwner nobody() { return {}; }
    bool isNobody() const { return userId.isEmpty(); }

    friend bool operator==(const RowOwner&, const RowOwner&) = default;
};

// The owner a row was stored with, or nothing for rows written before owners
// were recorded (both columns NULL), which any session may replay.
std::optional<RowOwner> rowOwnerFromColumns(const std::optional<QString>& userId, const std::optional<QString>& organizationId);

} // namespace rododav
