/*
 * Maps a row's two nullable owner columns to a RowOwner, reading a NULL one as an empty string;
 * only both NULL give no owner.
 */
#include "core/database/row_owner.h"

namespace rododav {

std::optional<RowOwner> rowOwnerFromColumns(const std::optional<QString>& userId, const std::optional<QString>& organizationId)
{
    if (!userId && !organizationId) {
        return std::nullopt;
    }
    return RowOwner { userId.value_or(QString()), organizationId.value_or(QString()) };
}

} // namespace rododav
